// Times FallbackSort beside libdivsufsort sorting the same block written
// backwards, on generated blocks (4 MiB unless a size in bytes is given),
// and checks that the two orders agree. Built with -DZELK_BENCH=ON as
// bench/fallback_sort_bench [bytes].
#include <divsufsort.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "transform/block_generators.h"
#include "transform/fallback/fallback_sort.h"

namespace {

using zelk::block_generators::AcgtBlock;
using zelk::block_generators::Block;
using zelk::block_generators::FibonacciBlock;
using zelk::block_generators::PeriodicBlock;
using zelk::block_generators::RandomBlock;

// Fixed, so repeated runs ask the generators for the same blocks and their times can be compared.
constexpr uint32_t kSeed = 12345;

// Takes the minimum of five rounds, since interruptions by other work only add time. The callable
// runs five times on the same buffers, so each round must be able to start from what the last one
// left.
template <class Run>
double BestMilliseconds(Run run) {
  double best = 1e30;
  for (int round = 0; round < 5; round++) {
    auto start = std::chrono::steady_clock::now();
    run();
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t n = argc > 1 ? std::atoi(argv[1]) : 4 << 20;
  struct Case {
    // Blocks are built only when make is called, so the loop holds one case's buffers at a time.
    const char* name;
    std::function<Block()> make;
  } cases[] = {
      {"random", [&] { return RandomBlock(n, 256, kSeed); }},
      {"period 2", [&] { return PeriodicBlock(n, 2, kSeed); }},
      {"period 1000", [&] { return PeriodicBlock(n, 1000, kSeed); }},
      {"fibonacci", [&] { return FibonacciBlock(n); }},
      {"half repeated", [&] { return PeriodicBlock(n, n / 2, kSeed); }},
      {"random ACGT", [&] { return AcgtBlock(n, kSeed); }},
      {"one value", [&] { return Block(n, 'x'); }},
  };
  std::printf("%-14s %12s %12s %7s  (%d bytes, best of 5)\n", "block", "fallback ms",
              "divsufsort ms", "ratio", n);
  int failures = 0;
  for (const Case& c : cases) {
    Block b = c.make();
    // Reversed once, outside the timed call, so libdivsufsort's time covers sorting alone.
    Block reversed(b.rbegin(), b.rend());
    std::vector<int32_t> sa(n + 1);
    std::vector<int32_t> reference(n);
    Block scratch(n);
    double ours =
        BestMilliseconds([&] { zelk::FallbackSort(b.data(), n, sa.data(), scratch.data(), n); });
    double theirs = BestMilliseconds([&] { divsufsort(reversed.data(), reference.data(), n); });
    bool same = true;
    // Suffix s of the reversed block starts at byte n - 1 - s of the block and reads backwards
    // from there: with n = 10, suffix 3 stands for position 6.
    for (int32_t l = 0; l < n; l++) same = same && sa[l] == n - 1 - reference[l];
    // A mismatch adds one and the remaining cases still run; the exit status reports it at the
    // end.
    failures += !same;
    std::printf("%-14s %12.1f %12.1f %7.2f%s\n", c.name, ours, theirs, ours / theirs,
                same ? "" : "  ORDERS DIFFER");
  }
  return failures ? 1 : 0;
}
