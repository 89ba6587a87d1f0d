// The forward transform run as packing runs it, and the output it must give,
// computed from a plain order of the block's contexts.
#ifndef ZELK_TESTS_FORWARD_TRANSFORM_BLOCKS_H
#define ZELK_TESTS_FORWARD_TRANSFORM_BLOCKS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "coder/coded_stream.h"
#include "fallback_sort_blocks.h"
#include "transform/forward_transform.h"
#include "transform/sort_state.h"
#include "transform_worker.h"

namespace zelk {
namespace forward_test {

using fallback_test::Block;
using fallback_test::BlockCase;
using fallback_test::Order;
using test::TransformOutput;

// Whether e's context in the block t is smaller than f's, bytes below the
// block start reading as 0. Two contexts that agree on every byte of the
// block compare equal; the callers avoid them.
inline bool ContextLess(const uint8_t* t, int32_t e, int32_t f) {
  for (; e >= 0 || f >= 0; e--, f--) {
    uint8_t a = e >= 0 ? t[e] : 0;
    uint8_t b = f >= 0 ? t[f] : 0;
    if (a != b) return a < b;
  }
  return false;
}

// The entries in context order.
inline std::vector<int32_t> ContextOrder(const uint8_t* t, std::vector<int32_t> entries) {
  std::sort(entries.begin(), entries.end(),
            [t](int32_t e, int32_t f) { return ContextLess(t, e, f); });
  return entries;
}

// Slot l emits the byte after its position; the whole block's slot, which is
// the primary index, emits the first byte.
inline TransformOutput FromOrder(const Block& b, const Order& order) {
  int32_t n = static_cast<int32_t>(b.size());
  TransformOutput out;
  for (int32_t l = 0; l < n; l++) {
    int32_t e = order[l];
    if (e == n - 1) out.primary = l;
    out.symbols.push_back(b[e == n - 1 ? 0 : e + 1]);
  }
  return out;
}

// A plain comparison sort for small blocks, libdivsufsort for larger ones.
inline TransformOutput ExpectedTransform(const Block& b) {
  constexpr size_t kPlainSortLimit = 2048;
  return FromOrder(b, b.size() <= kPlainSortLimit ? fallback_test::PlainContextOrder(b)
                                                  : fallback_test::DivsufsortContextOrder(b));
}

// A sorter as a packing worker has it, with working memory for the given
// block size (the block's length by default, so that any read below the
// zeroed area or past the spare byte leaves the allocation), its symbol
// buffer holding a previous block's symbols.
class PackingMemory {
 public:
  explicit PackingMemory(int32_t blockSize) : worker_(test::NewTransformWorker(blockSize)) {
    std::memset(worker_->sorter.memory.symbolBuffer, 0xA7, static_cast<size_t>(blockSize));
  }

  Sorter& sorter() { return worker_->sorter; }
  DistanceCoder& coder() { return worker_->coder; }
  SortState& state() { return worker_->sorter.state; }
  uint8_t* blockStart() { return worker_->sorter.memory.blockStart; }
  int32_t* suffixArray() { return worker_->sorter.memory.suffixArray; }

  // Makes b, with its spare byte, the block that the sort state describes,
  // without work limits; returns the block start.
  uint8_t* StartSorting(const Block& b) {
    uint8_t* t = blockStart();
    std::copy(b.begin(), b.end(), t);
    t[b.size()] = 255;
    SortState& ss = state();
    ss.block = t;
    ss.length = static_cast<int32_t>(b.size());
    ss.suffixArray = suffixArray();
    ss.budget = INT64_MAX;
    ss.nesting = 0;
    ss.nestingLimit = INT32_MAX;
    ss.splitDepth = 0;
    return t;
  }

  // Runs TransformBlock on b inside this memory; checks that the block's
  // bytes stay as they are.
  TransformOutput Transform(const Block& b, SortRoute route = SortRoute::kCompareFirst) {
    int32_t n = static_cast<int32_t>(b.size());
    TransformOutput out;
    out.primary = test::TransformCopy(*worker_, b.data(), n, route, out.symbols);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), blockStart())) << "the block was changed";
    return out;
  }

 private:
  std::unique_ptr<test::TransformWorker> worker_;
};

// Whether the memory's last kCompareFirst run finished by comparison,
// within both limits.
inline bool SortedByComparison(PackingMemory& memory) {
  return memory.state().budget >= 0 && memory.state().nesting == 0;
}

// The fallback sort, forced, for every block; the comparison sort alone
// wherever the limits let it finish.
inline void ExpectBothRoutes(PackingMemory& memory, const Block& b, const std::string& label) {
  TransformOutput expected = ExpectedTransform(b);
  EXPECT_EQ(memory.Transform(b), expected) << label;
  bool compared = SortedByComparison(memory);
  EXPECT_EQ(memory.Transform(b, SortRoute::kAlwaysFallback), expected) << label << ", fallback";
  if (compared) {
    EXPECT_EQ(memory.Transform(b, SortRoute::kNeverFallback), expected) << label << ", compared";
  }
}

inline TransformOutput TransformAlone(const Block& b,
                                      SortRoute route = SortRoute::kCompareFirst) {
  PackingMemory memory(std::max<int32_t>(1, static_cast<int32_t>(b.size())));
  return memory.Transform(b, route);
}

// Copies of one random stretch, each after its own random prefix: the
// entries at the copies' ends agree over `agree` context bytes exactly.
struct Copies {
  Block block;
  std::vector<int32_t> ends;
};

inline Copies CopiesAgreeingOver(int count, int32_t agree, uint32_t seed) {
  std::mt19937 rng(seed);
  auto randomBytes = [&](size_t k) {
    Block b(k);
    for (uint8_t& c : b) c = static_cast<uint8_t>(rng());
    return b;
  };
  Block stretch = randomBytes(static_cast<size_t>(agree));
  Copies c;
  c.block = randomBytes(40);
  for (int i = 0; i < count; i++) {
    Block prefix = randomBytes(16);
    // The byte just before the stretch decides: every copy gets its own.
    prefix.back() = static_cast<uint8_t>(i * 17 + 3);
    c.block.insert(c.block.end(), prefix.begin(), prefix.end());
    c.block.insert(c.block.end(), stretch.begin(), stretch.end());
    c.ends.push_back(static_cast<int32_t>(c.block.size()) - 1);
  }
  return c;
}

// A zero run, a random stretch, a longer zero run and the stretch again: the
// second stretch's contexts continue the first's over the longer run, so the
// comparisons read that far below the block start.
inline Block ZerosStretchZerosStretch(int32_t zeros, int32_t stretch, int32_t longerZeros,
                                      uint32_t seed) {
  Block s = fallback_test::RandomBlock(stretch, 256, seed);
  Block b(static_cast<size_t>(zeros), 0);
  b.insert(b.end(), s.begin(), s.end());
  b.insert(b.end(), static_cast<size_t>(longerZeros), 0);
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// Pieces of random bytes over a small alphabet, runs, and copies of earlier
// bytes from near and far: data whose long shared contexts end at many
// different depths, as in real files.
inline Block StructuredBlock(int32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  auto below = [&](size_t k) { return static_cast<size_t>(rng() % k); };
  int alphabet = std::vector<int>{2, 3, 4, 256}[below(4)];
  Block b;
  while (b.size() < static_cast<size_t>(n)) {
    size_t kind = b.empty() ? 0 : below(5);
    size_t length = 1 + below(kind == 0 ? 40 : 600);
    if (kind == 0) {
      for (size_t i = 0; i < length; i++) b.push_back(static_cast<uint8_t>(below(alphabet)));
    } else if (kind <= 2) {
      size_t distance = 1 + below(std::min<size_t>(b.size(), kind == 1 ? 40 : 300));
      for (size_t i = 0; i < length; i++) b.push_back(b[b.size() - distance]);
    } else if (kind == 3) {
      auto value = static_cast<uint8_t>(below(3) == 0 ? 0 : below(alphabet));
      b.insert(b.end(), length / 3 + 1, value);
    } else {
      size_t from = below(b.size());
      for (size_t i = 0; i < length / 2 + 1; i++) b.push_back(b[from + i]);
    }
  }
  b.resize(static_cast<size_t>(n));
  return b;
}

// Words of a small vocabulary with spaces and line breaks.
inline Block TextBlock(int32_t n, uint32_t seed) {
  static const char* const kWords[] = {"the", "of", "and", "a", "to", "in", "is", "you",
                                       "that", "it", "he", "was", "for", "on", "are", "as",
                                       "with", "his", "they", "at", "be", "this", "from"};
  std::mt19937 rng(seed);
  Block b;
  while (b.size() < static_cast<size_t>(n)) {
    const char* w = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    b.insert(b.end(), w, w + std::strlen(w));
    b.push_back(rng() % 11 == 0 ? '\n' : ' ');
  }
  b.resize(static_cast<size_t>(n));
  return b;
}

// Mostly zeros, with a random byte here and there.
inline Block SparseBlock(int32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Block b(static_cast<size_t>(n), 0);
  for (uint8_t& c : b)
    if (rng() % 64 == 0) c = static_cast<uint8_t>(1 + rng() % 255);
  return b;
}

// The shared cases and the forward transform's own.
inline std::vector<BlockCase> TransformCases() {
  std::vector<BlockCase> cases = fallback_test::BlockCases();
  cases.push_back({"structured", [](int32_t n) { return StructuredBlock(n, 30); }});
  cases.push_back({"text", [](int32_t n) { return TextBlock(n, 31); }});
  cases.push_back({"sparse", [](int32_t n) { return SparseBlock(n, 32); }});
  cases.push_back({"random over 2 values after zeros", [](int32_t n) {
                     Block b = fallback_test::RandomBlock(n, 2, 33);
                     std::fill(b.begin(), b.begin() + n / 3, 0);
                     return b;
                   }});
  cases.push_back({"zeros, stretch, more zeros, stretch", [](int32_t n) {
                     int32_t stretch = std::max(1, n / 16);
                     int32_t zeros = n / 32;
                     int32_t longer = std::max(0, n - zeros - 2 * stretch);
                     Block b = ZerosStretchZerosStretch(zeros, stretch, longer, 34);
                     b.resize(static_cast<size_t>(n));
                     return b;
                   }});
  return cases;
}

inline std::string CaseLabel(const BlockCase& c, int32_t n) {
  return c.name + ", " + std::to_string(n) + " bytes";
}

}  // namespace forward_test
}  // namespace zelk

#endif
