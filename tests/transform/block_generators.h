// Generated blocks shared by the sort tests and benchmarks: random over an
// alphabet, random ACGT, periodic and Fibonacci strings, from fixed seeds.
#ifndef ZELK_TESTS_BLOCK_GENERATORS_H
#define ZELK_TESTS_BLOCK_GENERATORS_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zelk::block_generators {

using Block = std::vector<uint8_t>;

inline Block RandomBlock(int32_t n, int alphabet, uint32_t seed) {
  std::mt19937 rng(seed);
  Block b(n);
  for (uint8_t& c : b) c = static_cast<uint8_t>(rng() % static_cast<uint32_t>(alphabet));
  return b;
}

inline Block AcgtBlock(int32_t n, uint32_t seed) {
  Block b = RandomBlock(n, 4, seed);
  for (uint8_t& c : b) c = static_cast<uint8_t>("ACGT"[c]);
  return b;
}

// The first period bytes random, then repeated.
inline Block PeriodicBlock(int32_t n, int32_t period, uint32_t seed) {
  Block b = RandomBlock(n, 256, seed);
  for (int32_t i = period; i < n; i++) b[i] = b[i - period];
  return b;
}

inline Block FibonacciBlock(int32_t n) {
  std::string previous = "b";
  std::string word = "a";
  while (static_cast<int32_t>(word.size()) < n) {
    std::string next = word + previous;
    previous = word;
    word = next;
  }
  return Block(word.begin(), word.begin() + n);
}

}  // namespace zelk::block_generators

#endif
