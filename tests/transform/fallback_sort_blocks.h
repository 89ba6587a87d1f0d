// Blocks for the fallback sort's tests, the two reference orders they are
// checked against, and a run of FallbackSort inside guarded memory.
#ifndef ZELK_TESTS_FALLBACK_SORT_BLOCKS_H
#define ZELK_TESTS_FALLBACK_SORT_BLOCKS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "block_generators.h"
#include "divsufsort_order.h"
#include "transform/fallback/fallback_sort.h"

namespace zelk {
namespace fallback_test {

using block_generators::AcgtBlock;
using block_generators::Block;
using block_generators::FibonacciBlock;
using block_generators::PeriodicBlock;
using block_generators::RandomBlock;
using test::DivsufsortContextOrder;
using Order = std::vector<int32_t>;

// Random, with its first half repeated distance bytes further on (so a run
// of period distance where distance is less than the stretch).
inline Block RepeatedStretchBlock(int32_t n, int32_t distance, uint32_t seed) {
  Block b = RandomBlock(n, 256, seed);
  for (int32_t i = distance; i < std::min(n, distance + n / 2); i++) b[i] = b[i - distance];
  return b;
}

inline Block ZeroStartBlock(int32_t n, int32_t zeros, uint32_t seed) {
  Block b = RandomBlock(n, 256, seed);
  std::fill(b.begin(), b.begin() + std::min(n, zeros), 0);
  return b;
}

// Every byte value, in a random order, again and again.
inline Block AllValuesBlock(int32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Block values(256);
  for (int v = 0; v < 256; v++) values[v] = static_cast<uint8_t>(v);
  Block b;
  while (static_cast<int32_t>(b.size()) < n) {
    std::shuffle(values.begin(), values.end(), rng);
    b.insert(b.end(), values.begin(), values.end());
  }
  b.resize(n);
  return b;
}

// High and low bytes alternate: nearly every other position starts a
// three-byte LMS substring, with many distinct ones, and the reduced string
// is too large for a bucket table beside it. With repeat (a multiple of 2)
// below n, the block repeats from there on, so the levels below have
// repetitions too.
inline Block AlternatingBlock(int32_t n, int32_t repeat, uint32_t seed) {
  std::mt19937 rng(seed);
  Block b(n);
  for (int32_t i = 0; i < n; i++)
    b[i] = static_cast<uint8_t>(i % 2 ? rng() % 128 : 128 + rng() % 128);
  for (int32_t i = repeat; i < n; i++) b[i] = b[i - repeat];
  return b;
}

struct BlockCase {
  std::string name;
  std::function<Block(int32_t)> make;
};

// The inputs that every size is tried with.
inline std::vector<BlockCase> BlockCases() {
  std::vector<BlockCase> cases = {
      {"random bytes", [](int32_t n) { return RandomBlock(n, 256, 1); }},
      {"random over 2 values", [](int32_t n) { return RandomBlock(n, 2, 2); }},
      {"random over 3 values", [](int32_t n) { return RandomBlock(n, 3, 3); }},
      {"random ACGT", [](int32_t n) { return AcgtBlock(n, 4); }},
      {"one value", [](int32_t n) { return Block(n, 'x'); }},
      {"one value 0", [](int32_t n) { return Block(n, 0); }},
      {"one value 255", [](int32_t n) { return Block(n, 255); }},
      {"fibonacci", [](int32_t n) { return FibonacciBlock(n); }},
      {"all 256 values", [](int32_t n) { return AllValuesBlock(n, 5); }},
      {"zeros at the start", [](int32_t n) { return ZeroStartBlock(n, n / 2, 6); }},
      {"alternating high and low", [](int32_t n) { return AlternatingBlock(n, n, 7); }},
      {"alternating, repeated",
       [](int32_t n) { return AlternatingBlock(n, (n * 3 / 5) & ~1, 8); }},
  };
  for (int32_t period : {2, 3, 31, 32, 33, 127, 128, 129, 1000})
    cases.push_back({"period " + std::to_string(period),
                     [period](int32_t n) { return PeriodicBlock(n, period, 10 + period); }});
  for (int32_t distance : {17, 31, 32, 127, 129, 1000, 4003, 4004, 4005, 9000})
    cases.push_back({"stretch repeated at " + std::to_string(distance), [distance](int32_t n) {
                       return RepeatedStretchBlock(n, distance, 20 + distance);
                     }});
  return cases;
}

// Contexts compared leftwards byte by byte; the one that reaches the block's
// start first is smaller.
inline Order PlainContextOrder(const Block& b) {
  Order order(b.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<int32_t>(i);
  std::sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
    for (; x >= 0 && y >= 0; x--, y--)
      if (b[x] != b[y]) return b[x] < b[y];
    return x < y;
  });
  return order;
}

// Runs FallbackSort with the block, its spare byte, the suffix array and the
// scratch bytes (starting misalign bytes past an int32 boundary) surrounded by
// guard bytes, and checks that nothing outside sa[0..n] and the scratch bytes
// changed. Returns sa[0..n).
inline Order GuardedFallbackSort(const Block& b, int32_t extraScratch = 0, int misalign = 0) {
  constexpr int32_t kGuard = 64;
  constexpr uint8_t kByteGuard = 0xA5;
  constexpr int32_t kIntGuard = 0x5A5A5A5A;
  int32_t n = static_cast<int32_t>(b.size());
  std::vector<uint8_t> blockMemory(kGuard + n + 1 + kGuard, kByteGuard);
  std::copy(b.begin(), b.end(), blockMemory.begin() + kGuard);
  std::vector<int32_t> saMemory(kGuard + n + 1 + kGuard, kIntGuard);
  int32_t scratchBytes = n + extraScratch;
  std::vector<int32_t> scratchWords((kGuard + scratchBytes + kGuard) / 4 + 2);
  uint8_t* scratchMemory = reinterpret_cast<uint8_t*>(scratchWords.data()) + misalign;
  std::fill(scratchMemory, scratchMemory + kGuard + scratchBytes + kGuard, kByteGuard);

  FallbackSort(blockMemory.data() + kGuard, n, saMemory.data() + kGuard, scratchMemory + kGuard,
               scratchBytes);

  auto bytesUntouched = [&](const uint8_t* p, int32_t count) {
    return std::all_of(p, p + count, [](uint8_t v) { return v == kByteGuard; });
  };
  auto entriesUntouched = [&](const int32_t* p) {
    return std::all_of(p, p + kGuard, [](int32_t v) { return v == kIntGuard; });
  };
  EXPECT_TRUE(std::equal(b.begin(), b.end(), blockMemory.begin() + kGuard)) << "the block changed";
  EXPECT_TRUE(bytesUntouched(blockMemory.data(), kGuard)) << "written below the block";
  EXPECT_TRUE(bytesUntouched(blockMemory.data() + kGuard + n, 1 + kGuard))
      << "the spare byte or the bytes above it changed";
  EXPECT_TRUE(entriesUntouched(saMemory.data())) << "written below sa[0]";
  EXPECT_TRUE(entriesUntouched(saMemory.data() + kGuard + n + 1)) << "written above sa[n]";
  EXPECT_TRUE(bytesUntouched(scratchMemory, kGuard)) << "written below the scratch bytes";
  EXPECT_TRUE(bytesUntouched(scratchMemory + kGuard + scratchBytes, kGuard))
      << "written above the scratch bytes";
  // The suffix array itself, without a second copy of it: blocks go up to
  // 256 MiB.
  saMemory.erase(saMemory.begin(), saMemory.begin() + kGuard);
  saMemory.resize(n);
  return saMemory;
}

}  // namespace fallback_test
}  // namespace zelk

#endif
