#include "coder/number_coder.h"

namespace zelk {

void FillProbabilities(Probability* start, int n) {
  for (int i = 0; i < n * kPrefixPlaces; i++) start[i] = kProbHalf;
}

void InitFreqTables(FreqTable* start, int n) {
  for (int i = 0; i < n; i++) {
    start[i].f[0] = kSmallNumbers;
    for (int s = 1; s <= kSmallNumbers; s++) start[i].f[s] = 1;
  }
}

void SetNumberShifts(NumberModel& model, uint8_t contextProb, uint8_t symbolProb,
                     uint8_t contextFreq, uint8_t symbolFreq) {
  model.shifts[kContextProb] = contextProb;
  model.shifts[kSymbolProb] = symbolProb;
  model.shifts[kContextFreq] = contextFreq;
  model.shifts[kSymbolFreq] = symbolFreq;
  FillProbabilities(&model.bitRows[0][0], kBitRows);
}

}  // namespace zelk
