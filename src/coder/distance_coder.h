// Distance coding of the transform output: for every byte value its first
// position, and at the end of every run the distance to the value's next
// occurrence less the number of distinct values in between.
#ifndef ZELK_CODER_DISTANCE_CODER_H
#define ZELK_CODER_DISTANCE_CODER_H

#include <cstdint>
#include <cstring>

#include "coder/damage.h"
#include "coder/number_coder.h"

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
  int32_t workingPosition;
  int32_t workingLimit;
  int32_t* distance;  // the per-position values D, in the suffix array's memory
  int32_t listLength;
  int32_t workingIndex;
  NumberModel numberModel;
  uint8_t recencyList[256];
  int32_t previousSymbol;
  int32_t position;
  int32_t blockLength;
  uint8_t* symbolBuffer;
};

inline DistanceCoder distanceCoder;

void ResetModels();

// Points the number model at the tables of byte value c under run flag f.
inline SymbolModel& SelectContexts(int c, int f) {
  DistanceCoder& dc = distanceCoder;
  SymbolModel& sm = dc.symbolModels[c];
  NumberModel& m = dc.numberModel;
  m.contextTable = &dc.contextTables[f][sm.lengthState];
  m.symbolTable = &sm.ownTable;
  m.contextProbabilities = dc.contextProbabilities[f][sm.lengthState];
  m.symbolProbabilities = sm.ownProbabilities;
  return sm;
}

// The length state is a running average of the bit lengths coded for c.
inline void EncodeValue(uint32_t v, int c, int f) {
  SymbolModel& sm = SelectContexts(c, f);
  uint8_t length = EncodeNumber(distanceCoder.numberModel, v);
  sm.lengthState = static_cast<uint8_t>((sm.lengthState + length) >> 1);
}

inline uint32_t DecodeValue(int c, int f) {
  SymbolModel& sm = SelectContexts(c, f);
  uint32_t v;
  uint8_t length = DecodeNumber(distanceCoder.numberModel, v);
  int state = (sm.lengthState + length) >> 1;
  // Valid streams keep every state below 28; a higher one would select a
  // context table that does not exist.
  if (state >= kLengthStates) ThrowDamaged();
  sm.lengthState = static_cast<uint8_t>(state);
  return v;
}

// Begins a block of n symbols and codes n. The distance array is the suffix
// array: AddSymbol writes entry `position` and at most one entry below it.
void StartBlock(int32_t* distanceArray, int32_t n);

namespace distance_coding {

// Moves a, found in the recency list behind entry 0, to the front; the
// entries before it move one place back. Returns a's old index: the number of
// distinct values seen since its last occurrence. Entries 1 to 8, where a
// mostly is, are searched and moved as one word; farther entries by the
// library's block search and move.
inline int32_t MoveToFront(uint8_t* list, int32_t length, uint8_t a) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
    uint64_t w;  // entries 1 to 8, entry 1 in the low byte
    std::memcpy(&w, list + 1, 8);
    uint64_t x = w ^ a * kOnes;
    // The lowest flagged byte is the first entry equal to a; entries at or
    // past the list length are never reached before it, since a is in the list.
    uint64_t found = (x - kOnes) & ~x & kHighs;
    if (found) {
      int32_t j = __builtin_ctzll(found) / 8 + 1;
      uint64_t moved = j == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * j)) - 1;
      w = ((w << 8 | list[0]) & moved) | (w & ~moved);
      std::memcpy(list + 1, &w, 8);
      list[0] = a;
      return j;
    }
  }
  auto at = static_cast<const uint8_t*>(std::memchr(list + 1, a, static_cast<size_t>(length - 1)));
  int32_t j = static_cast<int32_t>(at - list);
  std::memmove(list + 1, list, static_cast<size_t>(j));
  list[0] = a;
  return j;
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
  SymbolSink()
      : symbols_(distanceCoder.symbolBuffer),
        distance_(distanceCoder.distance),
        position_(distanceCoder.position),
        previous_(distanceCoder.previousSymbol) {}
  ~SymbolSink() {
    DistanceCoder& dc = distanceCoder;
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
    StartRun(distance_, previous_, a, position);
    previous_ = a;
  }

 private:
  // a begins a run at position; the previous symbol's run ended just below.
  static void StartRun(int32_t* distance, int32_t previous, uint8_t a, int32_t position) {
    DistanceCoder& dc = distanceCoder;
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

  uint8_t* symbols_;
  int32_t* distance_;
  int32_t position_;
  int32_t previous_;
};

void FinishBlock();

// Decodes one block's symbols into block[0..n) and returns n (0 ends the
// stored file). Throws Failure ("\nDamaged archive") on a corrupt stream; it
// never writes past maxLength bytes of block.
int32_t DecodeSymbols(uint8_t* block, int32_t maxLength);

}  // namespace zelk

#endif
