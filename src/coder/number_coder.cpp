/*
 * Copies constant starting rows and tables over adaptive models, and shrinks a frequency table
 * once its total reaches 4096.
 */
#include "coder/number_coder.h"

#include <cstring>

namespace zelk {

void FillProbabilities(Probability* start, int n) {
  for (int r = 0; r < n; r++)
    std::memcpy(start + r * kPrefixPlaces, kHalfRow.p, sizeof(ProbabilityArray));
}

void InitFreqTables(FreqTable* start, int n) {
  for (int i = 0; i < n; i++) start[i] = kFreshFreqTable;
}

void HalveCounts(FreqTable& table) {
  // Summed afresh from the rounded counts, since halving the total itself would disagree: 5 and 1
  // become 3 and 1, total 4, not 3.
  table.f[0] = 0;
  for (int c = 1; c <= kSmallNumbers; c++) {
    table.f[c] = static_cast<uint16_t>((table.f[c] + 1) >> 1);
    table.f[0] = static_cast<uint16_t>(table.f[0] + table.f[c]);
  }
}

void ResetBitRows(NumberModel& model) { FillProbabilities(&model.bitRows[0][0], kBitRows); }

}  // namespace zelk
