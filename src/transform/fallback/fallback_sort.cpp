#include "transform/fallback/fallback_sort.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "transform/fallback/induced_sort.h"

namespace zelk {
namespace {

// The block read leftwards from its last byte: x[i] = t[n-1-i]. The suffix of
// x at i is the context of position n - 1 - i, and the end of x is the block's
// start, which sorts lowest.
struct ReversedBlock {
  const uint8_t* last;
  int32_t n;
  int32_t operator[](int32_t i) const { return last[-i]; }
};

void PrefetchSymbol(const ReversedBlock& x, int32_t i) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(x.last) -
                                                   static_cast<std::uintptr_t>(i)));
}

// x[top-k] and x[top-k+1] are the block bytes at e + k and e + k - 1 for
// e = n - 1 - top: a whole word of comparisons is four pairs of 16-byte loads.
void CompareWithNext(const ReversedBlock& x, int32_t top, int count, uint64_t& less,
                     uint64_t& equal) {
#if defined(__SSE2__)
  if (count == 64) {
    const uint8_t* e = x.last - top;
    less = 0;
    equal = 0;
    for (int part = 0; part < 4; part++) {
      __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 16 * part));
      __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 16 * part - 1));
      __m128i same = _mm_cmpeq_epi8(c, d);
      __m128i atMost = _mm_cmpeq_epi8(_mm_min_epu8(c, d), c);
      auto bits = [](__m128i v) { return static_cast<uint64_t>(_mm_movemask_epi8(v) & 0xFFFF); };
      equal |= bits(same) << (16 * part);
      less |= bits(_mm_andnot_si128(same, atMost)) << (16 * part);
    }
    return;
  }
#endif
  induced::CompareWithNext<ReversedBlock>(x, top, count, less, equal);
}

// x[p..p+length) is the block's bytes [n-p-length, n-p) backwards: compared
// eight bytes at a time from their end while eight bytes lie in the block.
bool SameSymbols(const ReversedBlock& x, int32_t p, int32_t q, int32_t length) {
  const uint8_t* t = x.last + 1 - x.n;
  int32_t a = x.n - p;
  int32_t b = x.n - q;
  for (; length > 0; length -= 8, a -= 8, b -= 8) {
    if (a < 8 || b < 8) return std::equal(t + a - length, t + a, t + b - length);
    uint64_t u;
    uint64_t v;
    std::memcpy(&u, t + a - 8, 8);
    std::memcpy(&v, t + b - 8, 8);
    // Little-endian: the word's last bytes are its high ones.
    uint64_t differ = u ^ v;
    if (length < 8) differ >>= 8 * (8 - length);
    if (differ) return false;
  }
  return true;
}

// The counts of x are those of the block.
void CountSymbols(const ReversedBlock& x, int32_t n, int32_t* count, int32_t k) {
  // Four tables, so that runs of one byte do not wait on one counter.
  int32_t part[4][256] = {};
  const uint8_t* t = x.last - (n - 1);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    part[0][t[i]]++;
    part[1][t[i + 1]]++;
    part[2][t[i + 2]]++;
    part[3][t[i + 3]]++;
  }
  for (; i < n; i++) part[0][t[i]]++;
  for (int32_t c = 0; c < k; c++) count[c] = part[0][c] + part[1][c] + part[2][c] + part[3][c];
}

}  // namespace

void FallbackSort(const uint8_t* t, int32_t n, int32_t* sa, uint8_t* scratch,
                  int32_t scratchBytes, const std::atomic<int>* interrupted) {
  // The levels below the first keep their tables in the scratch bytes, taken
  // as aligned int32 entries.
  induced::Workspace ws;
  ws.interrupted = interrupted;
  std::size_t misalignment = reinterpret_cast<std::uintptr_t>(scratch) % alignof(int32_t);
  int32_t skip = misalignment ? static_cast<int32_t>(alignof(int32_t) - misalignment) : 0;
  if (scratchBytes > skip)
    ws.first = {reinterpret_cast<int32_t*>(scratch + skip),
                (scratchBytes - skip) / static_cast<int32_t>(sizeof(int32_t))};
  ReversedBlock x{t + n - 1, n};
  int32_t count[256];
  int32_t bucket[256];
  CountSymbols(x, n, count, 256);
  induced::SortLevel(x, n, {count, bucket, 256, false}, sa, ws);
  for (int32_t i = 0; i < n; i++) sa[i] = n - 1 - sa[i];
}

}  // namespace zelk
