/*
 * Lays bucket tables out in spare workspace and sorts a reduced string by induction. With a table,
 * the symbols are counted if there is room and SortLevel does the rest; in place, substrings are
 * sorted first, then suffixes, then everything is induced from them. NameByBucketHeads leaves
 * heads and run ends in the form that MoveSTypesToTails reads.
 */
#include "transform/induced_sort.h"

#include "transform/in_place_induce.h"

namespace zelk {
namespace induced {

bool FitsBucketTable(const Workspace& ws, int32_t k) {
  return ws.first.size >= k || ws.second.size >= k;
}

// Needs FitsBucketTable to hold: the bigger area is used even when no second k entries fit, and
// count is then null, so SortReducedString skips counting.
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
      // Names 0, 0, 1 in sorted order become heads 0, 0, 2, with run ends sa[0] = 1 and sa[2] = 2.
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
    // Keeps the head itself, since s[i] may now hold a tail.
    next = head;
    nextS = isS;
  }
}

void SortReducedString(const int32_t* s, int32_t n, int32_t k, bool inPlace, int32_t* sa,
                       const Workspace& ws) {
  if (!inPlace) {
    BucketTable table = BucketTableIn(ws, k);
    if (table.count) CountSymbols(s, n, table.count, k);
    SortLevel(s, n, table, sa, ws);
    return;
  }
  int32_t m = SortLmsSubstringsInPlace(s, n, sa);
  if (m > 0) SortLmsSuffixes(s, n, m, sa, ws);
  InduceFromLmsInPlace(s, n, m, sa);
}

}  // namespace induced
}  // namespace zelk
