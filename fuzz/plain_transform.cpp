#include "fuzz/plain_transform.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace zelk::fuzz {

// The context of position e is t[e], t[e-1], ... t[0]: a context that is a
// prefix of another sorts first. Sorted by doubling: after the round for
// length k, rank[e] orders the first k bytes of e's context (rank 0 past
// its end) and order lists the positions by rank, so every round orders the
// pairs (rank[e], rank[e - k]). By the later rank alone that order comes
// from the last one: the positions below k (later rank 0) first, then e + k
// for every e in order. A counting sort by rank, which keeps that order
// among equal ranks, then orders the pairs; at most log2(n) + 1 rounds are
// needed however repetitive the block.
Transformed PlainTransform(const Bytes& t) {
  int32_t n = static_cast<int32_t>(t.size());
  std::vector<int32_t> rank(t.size()), next(t.size()), order(t.size()), byLater(t.size());
  std::vector<int32_t> count(static_cast<size_t>(std::max(n, 256)) + 2);
  auto sortByRank = [&](const std::vector<int32_t>& from, std::vector<int32_t>& to) {
    std::fill(count.begin(), count.end(), 0);
    for (int32_t e : from) count[static_cast<size_t>(rank[static_cast<size_t>(e)]) + 1]++;
    for (size_t c = 1; c < count.size(); c++) count[c] += count[c - 1];
    for (int32_t e : from) to[static_cast<size_t>(count[static_cast<size_t>(rank[static_cast<size_t>(e)])]++)] = e;
  };
  for (int32_t e = 0; e < n; e++) {
    rank[static_cast<size_t>(e)] = t[static_cast<size_t>(e)] + 1;
    byLater[static_cast<size_t>(e)] = e;
  }
  sortByRank(byLater, order);
  for (int32_t k = 1; k < n; k *= 2) {
    auto later = [&](int32_t e) { return e >= k ? rank[static_cast<size_t>(e - k)] : 0; };
    size_t placed = 0;
    for (int32_t e = 0; e < k; e++) byLater[placed++] = e;
    for (int32_t e : order)
      if (e + k < n) byLater[placed++] = e + k;
    sortByRank(byLater, order);
    int32_t ranks = 0;
    for (size_t i = 0; i < order.size(); i++) {
      int32_t e = order[i];
      if (i == 0 || rank[static_cast<size_t>(order[i - 1])] != rank[static_cast<size_t>(e)] ||
          later(order[i - 1]) != later(e))
        ranks++;
      next[static_cast<size_t>(e)] = ranks;
    }
    rank.swap(next);
    if (ranks == n) break;
  }
  Transformed out;
  for (int32_t slot = 0; slot < n; slot++) {
    int32_t e = order[static_cast<size_t>(slot)];
    if (e == n - 1) out.primary = slot;
    out.symbols.push_back(t[static_cast<size_t>(e == n - 1 ? 0 : e + 1)]);
  }
  return out;
}

}  // namespace zelk::fuzz
