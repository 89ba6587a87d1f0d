// Building the inverse transform's links: row r's link T(r), handed out
// per symbol in the block's order of rows, counted and written by parts of
// the rows side by side; and the index that finds a row's context byte when
// the links are too many to carry their symbols. inverse_transform.cpp walks
// them.
#ifndef ZELK_TRANSFORM_INVERSE_LINKS_H
#define ZELK_TRANSFORM_INVERSE_LINKS_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/stop_request.h"
#include "transform/inverse_transform.h"

namespace zelk {
namespace inverse_links {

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

// ForPlaces in stretches of kStopStride places, ending early once the run is
// to stop: the caller then throws, outside the threads that walk.
template <typename Row>
void ForPlacesUnlessStopped(int32_t from, int32_t to, int32_t p,
                            const std::atomic<int>* interrupted, Row row) {
  for (int32_t at = from; at < to && !StopRequested(interrupted);) {
    int32_t end = to - at > kStopStride ? at + kStopStride : to;
    ForPlaces(at, end, p, row);
    at = end;
  }
}

// The hand-out splits into parts of equal numbers of places, two for each
// thread; each part counts its symbols, and a part's rows of symbol c begin
// where those of the parts before it end.
constexpr int kMaxHandOutParts = 16;

struct HandOut {
  int threads;
  int parts;
  const std::atomic<int>* interrupted;
  int32_t first[257];  // the first row whose context begins with c; first[256] = n
  int32_t next[kMaxHandOutParts][256];  // each part's next row per symbol
  int32_t From(int32_t n, int k) const { return static_cast<int32_t>(int64_t{n} * k / parts); }
};

// Runs part(0) .. part(parts - 1) on up to `threads` threads, this one
// included, each taking the next part that none has taken: a thread that
// starts late, or runs on a slower core, does fewer of them. With no thread
// to be had, this one runs them all.
template <typename Part>
void SideBySide(int threads, int parts, Part part) {
  std::atomic<int> next{0};
  auto run = [&] {
    for (int k; (k = next.fetch_add(1, std::memory_order_relaxed)) < parts;) part(k);
  };
  std::vector<std::thread> started;
  try {
    for (int t = 1; t < std::min(threads, parts); t++) started.emplace_back(run);
  } catch (...) {
    // The threads there are, and this one, take the parts.
  }
  run();
  for (std::thread& thread : started) thread.join();
}

// Counts the symbols and works out where each part's rows of each begin.
void CountSymbols(const uint8_t* symbols, int32_t n, int32_t p, HandOut& h);

// Calls entry(r, T(r)) for every row, each part in its own order; returns
// T(p), where the walk starts.
template <typename Entry>
uint32_t HandOutLinks(const uint8_t* symbols, int32_t n, int32_t p, HandOut& h, Entry entry) {
  auto start = static_cast<uint32_t>(h.first[symbols[p]]);
  SideBySide(h.threads, h.parts, [&](int k) {
    // A copy of its own: the entries' stores cannot reach it.
    int32_t next[256];
    std::copy(h.next[k], h.next[k] + 256, next);
    ForPlacesUnlessStopped(h.From(n, k), h.From(n, k + 1), p, h.interrupted,
                           [&](int32_t r) { entry(r, next[symbols[r]]++); });
  });
  return start;
}

// The context byte of every chunk of rows, for ContextByte.
void IndexContexts(ContextIndex& contextIndex, const int32_t first[257], int32_t n);

// first[256] is n, above every row, so the search stops.
inline uint8_t ContextByte(const ContextIndex& contextIndex, uint32_t row) {
  int c = contextIndex.chunkContext[row >> contextIndex.shift];
  while (contextIndex.first[c + 1] <= static_cast<int32_t>(row)) c++;
  return static_cast<uint8_t>(c);
}

}  // namespace inverse_links
}  // namespace zelk

#endif
