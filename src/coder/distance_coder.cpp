#include "coder/distance_coder.h"

#include "coder/interval_log.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zelk {
namespace {

// The 256 symbol models as every block record starts them, copied in one
// move by ResetModels; their first positions are the block's and are kept.
struct FreshSymbolModels {
  SymbolModel models[256];
};

constexpr FreshSymbolModels MakeFreshSymbolModels() {
  FreshSymbolModels fresh{};
  for (SymbolModel& sm : fresh.models) {
    sm.ownTable = kFreshFreqTable;
    for (int k = 0; k < kPrefixPlaces; k++) sm.ownProbabilities[k] = kHalfRow.p[k];
  }
  return fresh;
}

constexpr FreshSymbolModels kFreshSymbolModels = MakeFreshSymbolModels();

}  // namespace

void ResetModels(DistanceCoder& dc) {
  int32_t firstPositions[256];
  for (int c = 0; c < 256; c++) firstPositions[c] = dc.symbolModels[c].firstPosition;
  std::memcpy(dc.symbolModels, kFreshSymbolModels.models, sizeof dc.symbolModels);
  for (int c = 0; c < 256; c++) dc.symbolModels[c].firstPosition = firstPositions[c];
  InitFreqTables(&dc.contextTables[0][0], 2 * kLengthStates);
  FillProbabilities(&dc.contextProbabilities[0][0][0], 2 * kLengthStates);
  ResetBitRows(dc.numberModel);
}

void StartBlock(DistanceCoder& dc, int32_t* distanceArray, uint8_t* symbolBuffer, int32_t n) {
  dc.distance = distanceArray;
  dc.symbolBuffer = symbolBuffer;
  dc.blockLength = n;
  dc.position = -1;
  for (SymbolModel& sm : dc.symbolModels) sm.firstPosition = -1;
  std::fill(std::begin(dc.lastPositions), std::end(dc.lastPositions), -1);
  dc.listLength = 0;
  dc.previousSymbol = -1;
}

namespace {

// Room for the bytes of the next number, where the encoder needs it.
inline void MakeRoom(LocalEncoder& out) { out.MakeRoom(); }
inline void MakeRoom(LocalLog&) {}

// Codes the run ends of positions [from, to) with the run flag carried in,
// and returns the flag to carry on. Inline in the encoder's scope, so that
// the encoder's registers stay registers.
template <typename Out>
__attribute__((always_inline)) inline int CodeRunEnds(DistanceCoder& dc, Out& out, int32_t from,
                                                      int32_t to, int flag) {
  const int32_t* distance = dc.distance;
  const uint8_t* symbols = dc.symbolBuffer;
  for (int32_t j = from; j < to;) {
    int32_t d = distance[j];
    if (d < 0) {
      // The rest of the run holds no values either: a loop of its own, so
      // that its few registers are not those that the numbers spill.
      do j++;
      while (j < to && distance[j] < 0);
      flag = 1;
      continue;
    }
    MakeRoom(out);
    EncodeValue(dc, out, static_cast<uint32_t>(d), symbols[j], flag);
    flag = 0;
    j++;
  }
  return flag;
}

// Codes a stride of run ends on an encoder that holds the coder's
// registers while the intervals go straight to the coder; a log that is not
// yet the coder's takes them itself. A log that codes straight looks again
// first whether its owner would rather have it log.
int CodeStride(DistanceCoder& dc, RangeEncoder& out, int32_t from, int32_t to, int flag) {
  EncoderBuffer bytes;
  LocalEncoder local(out.rc, bytes);
  return CodeRunEnds(dc, local, from, to, flag);
}

int CodeStride(DistanceCoder& dc, IntervalLog& log, int32_t from, int32_t to, int flag) {
  if (RangeCoder* coder = log.LookAgain()) {
    EncoderBuffer bytes;
    LocalEncoder local(*coder, bytes);
    return CodeRunEnds(dc, local, from, to, flag);
  }
  LocalLog local(log);
  return CodeRunEnds(dc, local, from, to, flag);
}

}  // namespace

void SetLastDistances(DistanceCoder& dc) {
  // Present values pair with the list entries in list order; each last
  // occurrence counts its next one as position n.
  for (int32_t k = 0; k < dc.listLength; k++) {
    int32_t last = dc.lastPositions[dc.recencyList[k]];
    dc.distance[last] = dc.blockLength - last - (k + 1);
  }
}

template <typename Out>
void CodeSymbolTable(DistanceCoder& dc, Out& out) {
  for (int i = 0; i < 256; i++) {
    if (dc.symbolModels[i].firstPosition < 0) {
      int j = i;
      while (j < 255 && dc.symbolModels[j + 1].firstPosition < 0) j++;
      EncodeValue(dc, out, 0, i, 0);
      EncodeValue(dc, out, static_cast<uint32_t>(j - i), 0, 0);
      i = j;
      continue;
    }
    EncodeValue(dc, out, static_cast<uint32_t>(dc.symbolModels[i].firstPosition + 1), i, 0);
  }
}

template <typename Out>
int CodeDistances(DistanceCoder& dc, Out& out, int32_t from, int32_t to, int flag) {
  for (int32_t j = from; j < to; j += kStopStride) {
    StopIfInterrupted(dc.interrupted);
    flag = CodeStride(dc, out, j, std::min(to, j + kStopStride), flag);
  }
  return flag;
}

template <typename Out>
void FinishBlock(DistanceCoder& dc, Out& out) {
  SetLastDistances(dc);
  CodeSymbolTable(dc, out);
  CodeDistances(dc, out, 0, dc.blockLength, 0);
}

template void CodeSymbolTable(DistanceCoder&, RangeEncoder&);
template void CodeSymbolTable(DistanceCoder&, IntervalLog&);
template int CodeDistances(DistanceCoder&, RangeEncoder&, int32_t, int32_t, int);
template int CodeDistances(DistanceCoder&, IntervalLog&, int32_t, int32_t, int);
template void FinishBlock(DistanceCoder&, RangeEncoder&);
template void FinishBlock(DistanceCoder&, IntervalLog&);

}  // namespace zelk
