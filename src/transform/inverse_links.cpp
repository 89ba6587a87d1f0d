/*
 * Turns each part's symbol counts into the rows where it starts writing, and maps chunks of rows
 * to context bytes.
 */
#include "transform/inverse_links.h"

namespace zelk {
namespace inverse_links {

void CountSymbols(const uint8_t* symbols, int32_t n, int32_t p, HandOut& h) {
  SideBySide(h.threads, h.parts, [&](int k) {
    int32_t count[256] = {};
    ForPlacesUnlessStopped(h.From(n, k), h.From(n, k + 1), p, h.interrupted,
                           [&](int32_t r) { count[symbols[r]]++; });
    std::copy(count, count + 256, h.next[k]);
  });
  for (int32_t c = 0, row = 0; c < 256; c++) {
    h.first[c] = row;
    for (int k = 0; k < h.parts; k++) {
      int32_t count = h.next[k][c];
      // With two parts, counts 2 and 3 of byte 0 become starts 0 and 2, and byte 1 begins at row
      // 5.
      h.next[k][c] = row;
      row += count;
    }
  }
  h.first[256] = n;
}

void IndexContexts(ContextIndex& contextIndex, const int32_t first[257], int32_t n) {
  int shift = 0;
  while (((n - 1) >> shift) >= (1 << 16)) shift++;
  std::copy(first, first + 257, contextIndex.first);
  contextIndex.shift = shift;
  int c = 0;
  // Compared in 64 bits: for n near 2^31 the last k << shift reaches 2^31.
  for (int32_t k = 0; (int64_t{k} << shift) < n; k++) {
    while (first[c + 1] <= (k << shift)) c++;
    contextIndex.chunkContext[k] = static_cast<uint8_t>(c);
  }
}

}  // namespace inverse_links
}  // namespace zelk
