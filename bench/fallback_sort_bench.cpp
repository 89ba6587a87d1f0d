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
#include <random>
#include <string>
#include <vector>

#include "transform/fallback_sort.h"

namespace {

using Block = std::vector<uint8_t>;

Block RandomBlock(int32_t n, int alphabet, const char* letters = nullptr) {
  std::mt19937 rng(12345);
  Block b(n);
  for (uint8_t& c : b) {
    uint32_t v = static_cast<uint32_t>(rng() % static_cast<uint32_t>(alphabet));
    c = static_cast<uint8_t>(letters ? letters[v] : v);
  }
  return b;
}

Block Repeated(Block b, int32_t period) {
  for (size_t i = period; i < b.size(); i++) b[i] = b[i - period];
  return b;
}

Block Fibonacci(int32_t n) {
  std::string previous = "b";
  std::string word = "a";
  while (static_cast<int32_t>(word.size()) < n) {
    std::string next = word + previous;
    previous = word;
    word = next;
  }
  return Block(word.begin(), word.begin() + n);
}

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
    const char* name;
    std::function<Block()> make;
  } cases[] = {
      {"random", [&] { return RandomBlock(n, 256); }},
      {"period 2", [&] { return Repeated(RandomBlock(n, 256), 2); }},
      {"period 1000", [&] { return Repeated(RandomBlock(n, 256), 1000); }},
      {"fibonacci", [&] { return Fibonacci(n); }},
      {"half repeated", [&] { return Repeated(RandomBlock(n, 256), n / 2); }},
      {"random ACGT", [&] { return RandomBlock(n, 4, "ACGT"); }},
      {"one value", [&] { return Block(n, 'x'); }},
  };
  std::printf("%-14s %12s %12s %7s  (%d bytes, best of 5)\n", "block", "fallback ms",
              "divsufsort ms", "ratio", n);
  int failures = 0;
  for (const Case& c : cases) {
    Block b = c.make();
    Block reversed(b.rbegin(), b.rend());
    std::vector<int32_t> sa(n + 1);
    std::vector<int32_t> reference(n);
    Block scratch(n);
    double ours =
        BestMilliseconds([&] { zelk::FallbackSort(b.data(), n, sa.data(), scratch.data(), n); });
    double theirs = BestMilliseconds([&] { divsufsort(reversed.data(), reference.data(), n); });
    bool same = true;
    for (int32_t l = 0; l < n; l++) same = same && sa[l] == n - 1 - reference[l];
    failures += !same;
    std::printf("%-14s %12.1f %12.1f %7.2f%s\n", c.name, ours, theirs, ours / theirs,
                same ? "" : "  ORDERS DIFFER");
  }
  return failures ? 1 : 0;
}
