// Random coder steps for the range coder's tests: decisions and frequency
// symbols, coded through anything that offers a RangeEncoder's two calls.
#ifndef ZELK_TESTS_CODER_CODED_STEPS_H
#define ZELK_TESTS_CODER_CODED_STEPS_H

#include <cstdint>
#include <random>
#include <vector>

#include "coder/range_decoder.h"

namespace zelk::test {

// One coded step: a decision of probability p, or a frequency symbol of a
// table given by its cumulative ends.
struct Step {
  bool frequency;
  uint32_t p;
  bool upper;
  uint16_t ends[kFrequencySymbols + 1];
  int symbol;
};

// A third of them frequency symbols, of tables whose totals stay below 8001.
inline std::vector<Step> RandomSteps(uint32_t seed, int count) {
  std::mt19937 random(seed);
  std::vector<Step> steps(static_cast<size_t>(count));
  for (Step& s : steps) {
    s.frequency = random() % 3 == 0;
    s.p = 1 + static_cast<uint32_t>(random() % 4095);
    s.upper = random() % 2 == 1;
    s.ends[0] = 0;
    for (int c = 1; c <= kFrequencySymbols; c++)
      s.ends[c] = static_cast<uint16_t>(s.ends[c - 1] + 1 + random() % 1000);
    s.symbol = 1 + static_cast<int>(random() % kFrequencySymbols);
  }
  return steps;
}

template <typename Out>
void CodeSteps(Out& out, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    if (s.frequency)
      out.Frequency(s.ends[s.symbol - 1], s.ends[s.symbol] - s.ends[s.symbol - 1],
                    s.ends[kFrequencySymbols]);
    else
      out.Decision(s.p, s.upper);
  }
}

}  // namespace zelk::test

#endif
