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

template <typename Out>
void FinishBlock(DistanceCoder& dc, Out& out) {
  int32_t n = dc.blockLength;
  int32_t k = 0;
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
    // Present values pair with the list entries in list order; each last
    // occurrence counts its next one as position n.
    int32_t last = dc.lastPositions[dc.recencyList[k]];
    k++;
    dc.distance[last] = n - last - k;
  }
  int flag = 0;
  for (int32_t j = 0; j < n;) {
    StopIfInterrupted(dc.interrupted);
    for (int32_t end = std::min(n, j + kStopStride); j < end; j++) {
      if (dc.distance[j] < 0) {
        flag = 1;
      } else {
        EncodeValue(dc, out, static_cast<uint32_t>(dc.distance[j]), dc.symbolBuffer[j], flag);
        flag = 0;
      }
    }
  }
}

template void FinishBlock(DistanceCoder&, RangeEncoder&);
template void FinishBlock(DistanceCoder&, IntervalLog&);

}  // namespace zelk
