#include "transform/inverse_transform.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "coder/damage.h"

namespace zelk {
namespace {

// Blocks up to this length have rows below 2^24, so a row number and a
// symbol share one 32-bit word.
constexpr int32_t kPackedRows = 1 << 24;
constexpr uint32_t kRowMask = kPackedRows - 1;

// Row r's link T(r) is the row whose symbol follows row r's in the block.
// Rows are handed out per symbol in the order p, 0 .. p-1, p+1 .. n-1:
// counting the primary row first maps it to the row of position 0, the first
// row of t[0]. Calls row(r) for the rows at places [from, to) of that order.
template <typename Row>
void ForPlaces(int32_t from, int32_t to, int32_t p, Row row) {
  if (from == 0 && to > 0) {
    row(p);
    from = 1;
  }
  for (int32_t j = from; j < std::min(to, p + 1); j++) row(j - 1);
  for (int32_t j = std::max(from, p + 1); j < to; j++) row(j);
}

// The hand-out splits into parts of equal numbers of places; each part
// counts its symbols, and a part's rows of symbol c begin where those of the
// parts before it end.
constexpr int kMaxHandOutParts = 8;

struct HandOut {
  int parts;
  int32_t first[257];  // the first row whose context begins with c; first[256] = n
  int32_t next[kMaxHandOutParts][256];  // each part's next row per symbol
  int32_t From(int32_t n, int k) const { return static_cast<int32_t>(int64_t{n} * k / parts); }
};

// Runs part(0) .. part(parts - 1), all but the first on threads of their
// own; with no thread to be had, one after the other.
template <typename Part>
void SideBySide(int parts, Part part) {
  std::vector<std::thread> threads;
  int started = 1;
  try {
    for (; started < parts; started++) threads.emplace_back(part, started);
  } catch (...) {
    // The parts without a thread run here, below.
  }
  part(0);
  for (std::thread& thread : threads) thread.join();
  for (int k = started; k < parts; k++) part(k);
}

// Counts the symbols and works out where each part's rows of each begin.
void CountSymbols(const uint8_t* symbols, int32_t n, int32_t p, HandOut& h) {
  SideBySide(h.parts, [&](int k) {
    int32_t count[256] = {};
    ForPlaces(h.From(n, k), h.From(n, k + 1), p, [&](int32_t r) { count[symbols[r]]++; });
    std::copy(count, count + 256, h.next[k]);
  });
  for (int32_t c = 0, row = 0; c < 256; c++) {
    h.first[c] = row;
    for (int k = 0; k < h.parts; k++) {
      int32_t count = h.next[k][c];
      h.next[k][c] = row;
      row += count;
    }
  }
  h.first[256] = n;
}

// Calls entry(r, T(r)) for every row, each part in its own order; returns
// T(p), where the walk starts.
template <typename Entry>
uint32_t HandOutLinks(const uint8_t* symbols, int32_t n, int32_t p, HandOut& h, Entry entry) {
  auto start = static_cast<uint32_t>(h.first[symbols[p]]);
  SideBySide(h.parts, [&](int k) {
    // A copy of its own: the entries' stores cannot reach it.
    int32_t next[256];
    std::copy(h.next[k], h.next[k] + 256, next);
    ForPlaces(h.From(n, k), h.From(n, k + 1), p,
              [&](int32_t r) { entry(r, next[symbols[r]]++); });
  });
  return start;
}

void IndexContexts(ContextIndex& contextIndex, const int32_t first[257], int32_t n) {
  int shift = 0;
  while (((n - 1) >> shift) >= (1 << 16)) shift++;
  std::copy(first, first + 257, contextIndex.first);
  contextIndex.shift = shift;
  int c = 0;
  for (int32_t k = 0; (int64_t{k} << shift) < n; k++) {
    while (first[c + 1] <= (k << shift)) c++;
    contextIndex.chunkContext[k] = static_cast<uint8_t>(c);
  }
}

// first[256] is n, above every row, so the search stops.
inline uint8_t ContextByte(const ContextIndex& contextIndex, uint32_t row) {
  int c = contextIndex.chunkContext[row >> contextIndex.shift];
  while (contextIndex.first[c + 1] <= static_cast<int32_t>(row)) c++;
  return static_cast<uint8_t>(c);
}

// Below kPackedRows: word r holds T(r) below row r's symbol, so a step learns
// both with one random access.
struct PackedLinks {
  const uint32_t* word;
  uint32_t Next(uint32_t row) const { return word[row] & kRowMask; }
  void Prefetch(uint32_t row) const { __builtin_prefetch(word + row); }
  uint32_t Step(uint32_t row, uint8_t& symbol) const {
    uint32_t w = word[row];
    symbol = static_cast<uint8_t>(w >> 24);
    return w & kRowMask;
  }
};

// Above it the array holds T alone; row r's symbol is the context byte of T(r).
struct PlainLinks {
  const int32_t* link;
  const ContextIndex& contextIndex;
  uint32_t Next(uint32_t row) const { return static_cast<uint32_t>(link[row]); }
  void Prefetch(uint32_t row) const { __builtin_prefetch(link + row); }
  uint32_t Step(uint32_t row, uint8_t& symbol) const {
    uint32_t next = Next(row);
    symbol = ContextByte(contextIndex, next);
    return next;
  }
};

// The walk from T(p) round the cycle of T restores the block, but one walk
// waits on memory at every step. So rows at multiples of the mark stride are
// marks that cut the cycle into arcs, each from a mark (or from T(p)) to just
// before the next mark or through p, which closes the cycle. A first pass
// walks all arcs side by side to learn their lengths; chaining them from T(p)
// gives every mark its position, and a second pass restores equal stretches
// of the block side by side from the marks. Each lane asks for its next row
// a whole round of lanes before it reads it: the reads then hit the cache,
// and the processor does not stall with its window full of waiting loads.
constexpr int kLanes = 64;
constexpr int kMinMarkShift = 10;

struct MarkGrid {
  int shift;
  uint32_t mask;
  bool IsMark(uint32_t row) const { return (row & mask) == 0; }
};

MarkGrid Marks(int32_t n) {
  int shift = kMinMarkShift;
  while (((n - 1) >> shift) >= kMaxMarks) shift++;
  return {shift, (1u << shift) - 1};
}

// Walks the arc of every mark from firstMark up to endMark, kLanes at a
// time, and records its length and the mark after it.
template <typename Links>
void MeasureArcs(const Links& links, uint32_t p, MarkGrid grid, Arc* arcs, int32_t firstMark,
                 int32_t endMark) {
  struct Lane {
    uint32_t row;
    int32_t steps;
    int32_t arc;
  } lanes[kLanes];
  int32_t nextMark = firstMark;
  auto begin = [&](Lane& lane) {
    if (nextMark == endMark) return false;
    lane = {static_cast<uint32_t>(nextMark) << grid.shift, 0, nextMark};
    nextMark++;
    return true;
  };
  int active = 0;
  while (active < kLanes && begin(lanes[active])) active++;
  while (active > 0) {
    for (int i = 0; i < active; i++) {
      Lane& lane = lanes[i];
      uint32_t row = lane.row;
      lane.row = links.Next(row);
      links.Prefetch(lane.row);
      lane.steps++;
      if (grid.IsMark(lane.row) | (row == p)) {
        arcs[lane.arc] = {lane.steps, row == p ? -1 : static_cast<int32_t>(lane.row >> grid.shift)};
        if (!begin(lane)) lane = lanes[--active];
      }
    }
  }
}

// Fills knownRows with T(p) at position 0 and the marks of its cycle in the
// order it meets them; returns their count. Throws when the cycle is shorter
// than the block: such symbols come from no block.
template <typename Links>
int32_t PlaceMarks(const Links& links, int32_t n, uint32_t p, uint32_t start, MarkGrid grid,
                   const Arc* arcs, KnownRow* knownRows) {
  int32_t count = 0;
  int32_t position = 0;
  int32_t mark = static_cast<int32_t>(start >> grid.shift);
  if (!grid.IsMark(start)) {
    knownRows[count++] = {0, start};
    for (uint32_t row = start;;) {
      position++;
      if (row == p) {
        mark = -1;
        break;
      }
      uint32_t next = links.Next(row);
      if (grid.IsMark(next)) {
        mark = static_cast<int32_t>(next >> grid.shift);
        break;
      }
      row = next;
    }
  }
  while (mark >= 0) {
    // Arcs of other cycles never lead here, and this cycle meets each
    // mark once before p.
    if (count > kMaxMarks) ThrowDamaged();
    knownRows[count++] = {position, static_cast<uint32_t>(mark) << grid.shift};
    position += arcs[mark].length;
    mark = arcs[mark].next;
  }
  if (position != n) ThrowDamaged();
  return count;
}

// The row at position k carries t[k + 1]; p, at n - 1, carries t[0], which
// the caller restores. Restores the bytes from known row `first`'s up to
// known row `last`'s (or up to end when last is the count), in up to kLanes
// stretches side by side.
template <typename Links>
void RestoreStretches(const Links& links, uint8_t* block, const KnownRow* knownRows,
                      int32_t first, int32_t last, int32_t end) {
  struct Stretch {
    uint32_t row;
    int32_t at;
    int32_t end;
  } stretches[kLanes];
  int used = 0;
  int32_t e = first;
  int32_t from = knownRows[first].position;
  int64_t span = end - 1 - from;
  for (int l = 0; l < kLanes; l++) {
    auto share = static_cast<int32_t>(from + span * l / kLanes);
    while (e < last && knownRows[e].position < share) e++;
    if (e == last) break;
    stretches[used++] = {knownRows[e].row, knownRows[e].position + 1, 0};
  }
  int active = 0;
  for (int l = 0; l < used; l++) {
    int32_t stop = l + 1 < used ? stretches[l + 1].at : end;
    if (stretches[l].at < stop) stretches[active++] = {stretches[l].row, stretches[l].at, stop};
  }
  while (active > 0) {
    for (int i = 0; i < active; i++) {
      Stretch& s = stretches[i];
      s.row = links.Step(s.row, block[s.at]);
      links.Prefetch(s.row);
      if (++s.at == s.end) s = stretches[--active];
    }
  }
}

// Measuring the arcs and placing the marks finds every cycle shorter than
// the block; only restoring the bytes needs the second pass. Each pass
// splits into parts of its own work for the walkers: the marks, and the
// stretches between known rows.
template <typename Links>
void Walk(const Links& links, uint8_t* block, int32_t n, int32_t p, uint32_t start,
          InverseTables& tables, bool restore, int walkers) {
  MarkGrid grid = Marks(n);
  auto primary = static_cast<uint32_t>(p);
  int32_t marks = ((n - 1) >> grid.shift) + 1;
  int parts = n >= kParallelWalkRows ? std::max(1, std::min(walkers, marks / kLanes)) : 1;
  SideBySide(parts, [&](int k) {
    MeasureArcs(links, primary, grid, tables.arcs, static_cast<int32_t>(int64_t{marks} * k / parts),
                static_cast<int32_t>(int64_t{marks} * (k + 1) / parts));
  });
  int32_t count = PlaceMarks(links, n, primary, start, grid, tables.arcs, tables.knownRows);
  if (!restore) return;
  uint8_t primarySymbol = block[p];
  parts = std::min(parts, static_cast<int>(count));
  SideBySide(parts, [&](int k) {
    auto first = static_cast<int32_t>(int64_t{count} * k / parts);
    auto last = static_cast<int32_t>(int64_t{count} * (k + 1) / parts);
    RestoreStretches(links, block, tables.knownRows, first, last,
                     last < count ? tables.knownRows[last].position + 1 : n);
  });
  block[0] = primarySymbol;
}

void Invert(uint8_t* block, int32_t n, int32_t p, int32_t* link, InverseTables& tables,
            bool restore, int walkers) {
  HandOut h;
  h.parts = n >= kParallelWalkRows ? std::max(1, std::min(walkers, kMaxHandOutParts)) : 1;
  CountSymbols(block, n, p, h);
  if (n <= kPackedRows) {
    auto* word = reinterpret_cast<uint32_t*>(link);
    uint32_t start = HandOutLinks(block, n, p, h, [&](int32_t r, int32_t x) {
      word[r] = static_cast<uint32_t>(x) | uint32_t{block[r]} << 24;
    });
    Walk(PackedLinks{word}, block, n, p, start, tables, restore, walkers);
  } else {
    IndexContexts(tables.contextIndex, h.first, n);
    uint32_t start = HandOutLinks(block, n, p, h, [&](int32_t r, int32_t x) { link[r] = x; });
    Walk(PlainLinks{link, tables.contextIndex}, block, n, p, start, tables, restore, walkers);
  }
}

}  // namespace

void InvertTransform(uint8_t* block, int32_t n, int32_t p, int32_t* link, InverseTables& tables,
                     int walkers) {
  Invert(block, n, p, link, tables, true, walkers);
}

void CheckTransform(uint8_t* block, int32_t n, int32_t p, int32_t* link, InverseTables& tables,
                    int walkers) {
  Invert(block, n, p, link, tables, false, walkers);
}

}  // namespace zelk
