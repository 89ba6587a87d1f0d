#include "coder/distance_coder.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "coder/damage.h"

namespace zelk {
namespace {

constexpr uint8_t kContextProbShift = 6;
constexpr uint8_t kSymbolProbShift = 3;
constexpr uint8_t kContextFreqShift = 12;
constexpr uint8_t kSymbolFreqShift = 7;

// Points the number model at the tables of byte value c under run flag f.
inline SymbolModel& SelectContexts(int c, int f) {
  DistanceCoder& dc = distanceCoder;
  SymbolModel& sm = dc.symbolModels[c];
  NumberModel& m = dc.numberModel;
  m.contextTable = &dc.contextTables[f][sm.lengthState];
  m.symbolTable = &sm.ownTable;
  m.contextProbabilities = dc.contextProbabilities[f][sm.lengthState];
  m.symbolProbabilities = sm.ownProbabilities;
  return sm;
}

}  // namespace

void ResetModels() {
  DistanceCoder& dc = distanceCoder;
  for (SymbolModel& sm : dc.symbolModels) {
    InitFreqTables(&sm.ownTable, 1);
    FillProbabilities(sm.ownProbabilities, 1);
    sm.lengthState = 0;
  }
  InitFreqTables(&dc.contextTables[0][0], 2 * kLengthStates);
  FillProbabilities(&dc.contextProbabilities[0][0][0], 2 * kLengthStates);
  SetNumberShifts(dc.numberModel, kContextProbShift, kSymbolProbShift, kContextFreqShift,
                  kSymbolFreqShift);
}

// The length state is a running average of the bit lengths coded for c.
void EncodeValue(uint32_t v, int c, int f) {
  SymbolModel& sm = SelectContexts(c, f);
  uint8_t length = EncodeNumber(distanceCoder.numberModel, v);
  sm.lengthState = static_cast<uint8_t>((sm.lengthState + length) >> 1);
}

uint32_t DecodeValue(int c, int f) {
  SymbolModel& sm = SelectContexts(c, f);
  uint32_t v;
  uint8_t length = DecodeNumber(distanceCoder.numberModel, v);
  int state = (sm.lengthState + length) >> 1;
  // Valid streams keep every state below 28; a higher one would select a
  // context table that does not exist.
  if (state >= kLengthStates) ThrowDamaged();
  sm.lengthState = static_cast<uint8_t>(state);
  return v;
}

void StartBlock(int32_t* distanceArray, int32_t n) {
  DistanceCoder& dc = distanceCoder;
  dc.distance = distanceArray;
  dc.blockLength = n;
  dc.position = -1;
  EncodeValue(static_cast<uint32_t>(n), 0, 0);
  for (SymbolModel& sm : dc.symbolModels) sm.firstPosition = -1;
  std::fill(std::begin(dc.lastPositions), std::end(dc.lastPositions), -1);
  dc.listLength = 0;
  dc.workingIndex = 0;
  dc.previousSymbol = -1;
}

// Writes D[position] and, when a run of another value ends, D at that run's
// last position, which lies below: the transform's final scan relies on no
// later slot being touched.
void AddSymbol(uint8_t a) {
  DistanceCoder& dc = distanceCoder;
  int32_t position = ++dc.position;
  dc.symbolBuffer[position] = a;
  dc.distance[position] = -1;
  if (a == dc.previousSymbol) {
    dc.lastPositions[a]++;
    return;
  }
  int32_t last = dc.lastPositions[a];
  uint8_t* list = dc.recencyList;
  if (last < 0) {
    dc.symbolModels[a].firstPosition = position;
    std::memmove(list + 1, list, static_cast<size_t>(dc.listLength));
    dc.listLength++;
  } else {
    // Entry 0 is the previous symbol, so a is found at j >= 1: the number of
    // distinct values seen since its last occurrence.
    auto found = static_cast<const uint8_t*>(
        std::memchr(list + 1, a, static_cast<size_t>(dc.listLength - 1)));
    int32_t j = static_cast<int32_t>(found - list);
    std::memmove(list + 1, list, static_cast<size_t>(j));
    dc.distance[last] = position - last - 1 - j;
  }
  dc.previousSymbol = a;
  list[0] = a;
  dc.lastPositions[a] = position;
}

void FinishBlock() {
  DistanceCoder& dc = distanceCoder;
  int32_t n = dc.blockLength;
  int32_t k = 0;
  for (int i = 0; i < 256; i++) {
    if (dc.symbolModels[i].firstPosition < 0) {
      int j = i;
      while (j < 255 && dc.symbolModels[j + 1].firstPosition < 0) j++;
      EncodeValue(0, i, 0);
      EncodeValue(static_cast<uint32_t>(j - i), 0, 0);
      i = j;
      continue;
    }
    EncodeValue(static_cast<uint32_t>(dc.symbolModels[i].firstPosition + 1), i, 0);
    // Present values pair with the list entries in list order; each last
    // occurrence counts its next one as position n.
    int32_t last = dc.lastPositions[dc.recencyList[k]];
    k++;
    dc.distance[last] = n - last - k;
  }
  int flag = 0;
  for (int32_t j = 0; j < n; j++) {
    if (dc.distance[j] < 0) {
      flag = 1;
    } else {
      EncodeValue(static_cast<uint32_t>(dc.distance[j]), dc.symbolBuffer[j], flag);
      flag = 0;
    }
  }
}

}  // namespace zelk
