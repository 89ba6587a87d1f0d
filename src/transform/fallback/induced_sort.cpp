#include "transform/fallback/induced_sort.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "transform/fallback/in_place_induce.h"

namespace zelk {
namespace induced {
namespace {

// A string whose symbols are nearly all distinct (as the reduced string of
// random data is) is mostly sorted by its first symbol. Its few groups of
// equal first symbols are small and differ within a few symbols more.
constexpr int32_t kLargestGroup = 256;
constexpr int32_t kComparedSymbols = 16;

// Compares the suffixes after a and b (a, b < n) by at most kComparedSymbols
// symbols: below 0, 0 (equal so far) or above 0. reads counts the symbols.
int32_t CompareFollowing(const int32_t* s, int32_t n, int32_t a, int32_t b, int64_t& reads) {
  for (int32_t d = 1; d <= kComparedSymbols; d++) {
    if (a + d == n || b + d == n) return (b + d == n) - (a + d == n);
    reads++;
    if (s[a + d] != s[b + d]) return s[a + d] < s[b + d] ? -1 : 1;
  }
  return 0;
}

// Sorts the suffixes of s by a counting sort on the first symbol and a
// comparison sort of each group that shares one, when every group is small
// and the comparisons decide within kComparedSymbols symbols for at most
// about n symbol reads. Returns false, with sa's contents undefined, when
// they do not.
bool SortByLeadingSymbols(const int32_t* s, int32_t n, const BucketTable& table, int32_t* sa) {
  FillBuckets(s, n, table, false);
  int32_t* bucket = table.bucket;
  for (int32_t c = 0; c < table.k; c++) {
    int32_t end = c + 1 < table.k ? bucket[c + 1] : n;
    if (end - bucket[c] > kLargestGroup) return false;
  }
  for (int32_t i = 0; i < n; i++) sa[bucket[s[i]]++] = i;
  // Now bucket[c] is the end of group c.
  int64_t reads = 0;
  auto less = [&](int32_t a, int32_t b) { return CompareFollowing(s, n, a, b, reads) < 0; };
  for (int32_t c = 0, start = 0; c < table.k; start = bucket[c++]) {
    if (bucket[c] - start < 2) continue;
    std::sort(sa + start, sa + bucket[c], less);
    for (int32_t i = start + 1; i < bucket[c]; i++)
      if (CompareFollowing(s, n, sa[i - 1], sa[i], reads) == 0) return false;
    if (reads > n) return false;
  }
  return true;
}

}  // namespace

void CompareWithNext(const int32_t* s, int32_t top, int count, uint64_t& less, uint64_t& equal) {
#if defined(__SSE2__)
  if (count == 64) {
    // Four positions at a time, from top down; the shuffle puts them in bit
    // order. Symbols are below 2^31, so the signed comparison is the right one.
    less = 0;
    equal = 0;
    for (int part = 0; part < 16; part++) {
      const int32_t* c = s + top - 3 - 4 * part;
      auto reversed = [](const int32_t* p) {
        return _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 0x1B);
      };
      __m128i symbol = reversed(c);
      __m128i next = reversed(c + 1);
      auto bits = [](__m128i v) {
        return static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(v)));
      };
      less |= bits(_mm_cmplt_epi32(symbol, next)) << (4 * part);
      equal |= bits(_mm_cmpeq_epi32(symbol, next)) << (4 * part);
    }
    return;
  }
#endif
  CompareWithNext<const int32_t*>(s, top, count, less, equal);
}

bool FitsBucketTable(const Workspace& ws, int32_t k) {
  return ws.first.size >= k || ws.second.size >= k;
}

BucketTable BucketTableIn(const Workspace& ws, int32_t k) {
  bool firstBigger = ws.first.size >= ws.second.size;
  const Area& big = firstBigger ? ws.first : ws.second;
  const Area& small = firstBigger ? ws.second : ws.first;
  if (big.size / 2 >= k) return {big.data + k, big.data, k, true};
  if (small.size >= k) return {small.data, big.data, k, true};
  return {nullptr, big.data, k, true};
}

void NameByBucketHeads(int32_t* sa, int32_t m, int32_t* names) {
  int32_t head = 0;
  int32_t previous = -1;
  for (int32_t i = 0; i < m; i++) {
    int32_t slot = sa[i] >> 1;
    int32_t name = names[slot];
    // sa[head] with head < i has been read already.
    if (name != previous) {
      if (i > 0) sa[head] = i - 1;
      head = i;
      previous = name;
    }
    names[slot] = head;
  }
  sa[head] = m - 1;
}

void MoveSTypesToTails(int32_t* s, int32_t m, const int32_t* tails) {
  // The types follow from the heads alone: equal heads mean equal symbols.
  int32_t next = s[m - 1];
  bool nextS = false;
  for (int32_t i = m - 2; i >= 0; i--) {
    int32_t head = s[i];
    bool isS = head < next || (head == next && nextS);
    if (isS) s[i] = tails[head];
    next = head;
    nextS = isS;
  }
}

void SortReducedString(const int32_t* s, int32_t n, int32_t k, bool inPlace, int32_t* sa,
                       const Workspace& ws) {
  if (!inPlace) {
    BucketTable table = BucketTableIn(ws, k);
    if (table.count) CountSymbols(s, n, table.count, k);
    if (k >= n - n / 8 && SortByLeadingSymbols(s, n, table, sa)) return;
    SortLevel(s, n, table, sa, ws);
    return;
  }
  StopIfInterrupted(ws.interrupted);
  int32_t m = SortLmsSubstringsInPlace(s, n, sa);
  if (AllLTypes(s, n, m)) {
    ListDescending(n, sa);
    return;
  }
  StopIfInterrupted(ws.interrupted);
  if (m > 0) SortLmsSuffixes(s, n, m, sa, ws);
  StopIfInterrupted(ws.interrupted);
  InduceFromLmsInPlace(s, n, m, sa);
}

}  // namespace induced
}  // namespace zelk
