// Distance coding of the transform output: for every byte value its first
// position, and at the end of every run the distance to the value's next
// occurrence less the number of distinct values in between.
#ifndef ZELK_CODER_DISTANCE_CODER_H
#define ZELK_CODER_DISTANCE_CODER_H

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <atomic>

#include "coder/number_coder.h"
#include "platform/failures.h"
#include "platform/stop_request.h"

namespace zelk {

constexpr int kLengthStates = 28;

struct SymbolModel {
  int32_t firstPosition;
  uint8_t lengthState;
  FreqTable ownTable;
  ProbabilityArray ownProbabilities;
};

struct DistanceCoder {
  SymbolModel symbolModels[256];
  FreqTable contextTables[2][kLengthStates];
  ProbabilityArray contextProbabilities[2][kLengthStates];
  int32_t lastPositions[256];
  int32_t* distance;  // the per-position values D, in the suffix array's memory
  // The entries of recencyList in use: the values seen so far in the block
  // (packing), every value of the block (unpacking).
  int32_t listLength;
  NumberModel numberModel;
  uint8_t recencyList[256];  // the values seen, the most recent first
  // Packing, between StartBlock and FinishBlock: the value and position of
  // the symbol added last (-1 before the first), whose run is still open,
  // and the block's length and symbols in order (blockLength bytes, the
  // context of each distance coded at the end).
  int32_t previousSymbol;
  int32_t position;
  int32_t blockLength;
  uint8_t* symbolBuffer;
  // The run's stop request: coding and decoding a block look at it every
  // kStopStride positions.
  const std::atomic<int>* interrupted = nullptr;
};

void ResetModels(DistanceCoder& dc);

// Points the number model at the tables of byte value c under run flag f.
inline SymbolModel& SelectContexts(DistanceCoder& dc, int c, int f) {
  SymbolModel& sm = dc.symbolModels[c];
  NumberModel& m = dc.numberModel;
  m.contextTable = &dc.contextTables[f][sm.lengthState];
  m.symbolTable = &sm.ownTable;
  m.contextProbabilities = dc.contextProbabilities[f][sm.lengthState];
  m.symbolProbabilities = sm.ownProbabilities;
  return sm;
}

// The length state is a running average of the bit lengths coded for c.
// Always inline, as EncodeNumber is. The tables go to the number coder
// straight, without the number model's selection, which only decoding reads.
template <typename Out>
__attribute__((always_inline)) inline void EncodeValue(DistanceCoder& dc, Out& out, uint32_t v,
                                                       int c, int f) {
  SymbolModel& sm = dc.symbolModels[c];
  int state = sm.lengthState;
  NumberTables tables{dc.contextTables[f][state], sm.ownTable, dc.contextProbabilities[f][state],
                      sm.ownProbabilities};
  uint8_t length = EncodeNumber(dc.numberModel.bitRows, tables, out, v);
  sm.lengthState = static_cast<uint8_t>((sm.lengthState + length) >> 1);
}

__attribute__((always_inline)) inline uint32_t DecodeValue(DistanceCoder& dc, RangeDecoder& in,
                                                            int c, int f) {
  SymbolModel& sm = SelectContexts(dc, c, f);
  uint32_t v;
  uint8_t length = DecodeNumber(dc.numberModel, in, v);
  int state = (sm.lengthState + length) >> 1;
  // Valid streams keep every state below 28; a higher one would select a
  // context table that does not exist.
  if (state >= kLengthStates) ThrowDamaged();
  sm.lengthState = static_cast<uint8_t>(state);
  return v;
}

// One number straight from the coder, for the few outside a decoding loop.
uint32_t DecodeValue(DistanceCoder& dc, RangeCoder& rc, int c, int f);

// Begins a block of n symbols. The distance array (n entries, in the suffix
// array's memory) takes the per-position values: AddSymbol writes entry
// `position` and at most one entry below it. The symbol buffer (n bytes)
// takes the symbols.
void StartBlock(DistanceCoder& dc, int32_t* distanceArray, uint8_t* symbolBuffer, int32_t n);

namespace distance_coding {

// Moves a, found in the recency list behind entry 0, to the front; the
// entries before it move one place back. Returns a's old index: the number of
// distinct values seen since its last occurrence. By the library's block
// search and move: the form for targets without 16-byte vectors.
inline int32_t MoveToFrontBytewise(uint8_t* list, int32_t length, uint8_t a) {
  auto at = static_cast<const uint8_t*>(std::memchr(list + 1, a, static_cast<size_t>(length - 1)));
  int32_t j = static_cast<int32_t>(at - list);
  std::memmove(list + 1, list, static_cast<size_t>(j));
  list[0] = a;
  return j;
}

// MoveToFrontBytewise, 16 entries at a time where the target has 16-byte
// vectors.
inline int32_t MoveToFront(uint8_t* list, int32_t length, uint8_t a) {
#ifdef __SSE2__
  // Each chunk takes one load and one store: a is mostly in the first chunk,
  // and a search that loads what the previous one stored takes it from that
  // store whole. Entries at or past the list length never come before a,
  // which is in it, so no chunk past entry 255 is read.
  (void)length;
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(a));
  const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i carried = _mm_cvtsi32_si128(a);  // the entry moving into the chunk's byte 0
  uint32_t skip = 1;                        // entry 0 is never a
  for (int32_t base = 0;; base += 16) {
    auto* chunk = reinterpret_cast<__m128i*>(list + base);
    __m128i entries = _mm_loadu_si128(chunk);
    __m128i shifted = _mm_or_si128(_mm_slli_si128(entries, 1), carried);
    auto found =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(entries, wanted))) & ~skip;
    if (found) {
      int32_t j = __builtin_ctz(found);
      // Bytes 0 to j take the entry below them; the rest stay.
      __m128i moving = _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(j + 1)));
      _mm_storeu_si128(chunk, _mm_or_si128(_mm_and_si128(moving, shifted),
                                           _mm_andnot_si128(moving, entries)));
      return base + j;
    }
    carried = _mm_srli_si128(entries, 15);
    _mm_storeu_si128(chunk, shifted);
    skip = 0;
  }
#else
  return MoveToFrontBytewise(list, length, a);
#endif
}

}  // namespace distance_coding

// Takes the transform output, symbol by symbol in order, for the block that
// StartBlock began. While a sink lives it holds the coder's position, its
// previous symbol and where that symbol's run ends in registers: the byte
// stores to the symbol buffer could alias the coder's record, so kept there
// they would go through memory for every symbol. Runs, most of the output,
// then cost two stores and a comparison. The record is whole again once the
// sink is gone.
class SymbolSink {
 public:
  explicit SymbolSink(DistanceCoder& dc)
      : dc_(dc),
        symbols_(dc.symbolBuffer),
        distance_(dc.distance),
        position_(dc.position),
        previous_(dc.previousSymbol) {}
  ~SymbolSink() {
    DistanceCoder& dc = dc_;
    dc.position = position_;
    dc.previousSymbol = previous_;
    if (previous_ >= 0) dc.lastPositions[previous_] = position_;
  }
  SymbolSink(const SymbolSink&) = delete;
  SymbolSink& operator=(const SymbolSink&) = delete;

  // Writes D[position] and, when a run of another value ends, D at that
  // run's last position, which lies below: the transform's final scan relies
  // on no later slot being touched.
  void AddSymbol(uint8_t a) {
    int32_t position = ++position_;
    symbols_[position] = a;
    distance_[position] = -1;
    if (a == previous_) return;
    StartRun(dc_, distance_, previous_, a, position);
    previous_ = a;
  }

 private:
  // a begins a run at position; the previous symbol's run ended just below.
  static void StartRun(DistanceCoder& dc, int32_t* distance, int32_t previous, uint8_t a,
                       int32_t position) {
    if (previous >= 0) dc.lastPositions[previous] = position - 1;
    int32_t last = dc.lastPositions[a];
    uint8_t* list = dc.recencyList;
    if (last < 0) {
      dc.symbolModels[a].firstPosition = position;
      std::memmove(list + 1, list, static_cast<size_t>(dc.listLength));
      list[0] = a;
      dc.listLength++;
    } else {
      // Entry 0 is the previous symbol, so a is found at j >= 1.
      int32_t j = distance_coding::MoveToFront(list, dc.listLength, a);
      distance[last] = position - last - 1 - j;
    }
  }

  DistanceCoder& dc_;
  uint8_t* symbols_;
  int32_t* distance_;
  int32_t position_;
  int32_t previous_;
};

// Codes the symbol table and the distances of the block that the sink took.
template <typename Out>
void FinishBlock(DistanceCoder& dc, Out& out);

// FinishBlock in its parts, for a record coded while its block's distances
// are still being worked out. SetLastDistances gives every value's last
// occurrence its distance, as at the end of the block. CodeSymbolTable
// needs only every value's first position; CodeDistances codes the run ends
// of positions [from, to), whose distances are final, with the run flag
// carried in, and returns the flag to carry on.
void SetLastDistances(DistanceCoder& dc);
template <typename Out>
void CodeSymbolTable(DistanceCoder& dc, Out& out);
template <typename Out>
int CodeDistances(DistanceCoder& dc, Out& out, int32_t from, int32_t to, int flag);

// Decodes one block's length and symbols into block[0..n) and returns n (0
// ends the stored file). Throws kDamagedArchive on a corrupt
// stream; it never writes past maxLength bytes of block.
int32_t DecodeSymbols(DistanceCoder& dc, RangeCoder& rc, uint8_t* block, int32_t maxLength);

// Decodes one block's symbols as DecodeSymbols does, with the same checks,
// but stores none of them; returns n.
int32_t SkipSymbols(DistanceCoder& dc, RangeCoder& rc, int32_t maxLength);

}  // namespace zelk

#endif
