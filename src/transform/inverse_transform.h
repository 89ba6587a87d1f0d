// The inverse transform: restores a block from its output symbols and
// primary index.
#ifndef ZELK_TRANSFORM_INVERSE_TRANSFORM_H
#define ZELK_TRANSFORM_INVERSE_TRANSFORM_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zelk {

// The walk cuts the cycle of rows at up to this many marks.
constexpr int kMaxMarks = 1 << 14;

// Blocks of at least this many rows are walked by several threads when the
// caller offers them: below it, starting threads costs more than it saves.
// A walk of 2^20 rows takes milliseconds, a thread's start microseconds; a
// file's last block, often shorter than the others, then takes the cores
// that its earlier blocks leave free.
constexpr int32_t kParallelWalkRows = 1 << 20;

// Rows are sorted by context, so a row's context byte is the one of the first
// row of its chunk, or that of one of the few buckets that begin inside the
// chunk: a table read instead of a search.
struct ContextIndex {
  int32_t first[257];
  int shift;
  uint8_t chunkContext[1 << 16];
};

// An arc of the cycle: its length, the mark after it (-1 after p), and the
// first piece of its symbols while they are restored.
struct Arc {
  int32_t length;
  int32_t next;
  int32_t firstPiece;
};

// Symbols of an arc in the walk's scratch, in the arc's order.
struct Piece {
  uint32_t start;
  int32_t length;
  int32_t next;  // the arc's next piece, -1 after its last
};

// A row whose position in the block is known.
struct KnownRow {
  int32_t position;
  uint32_t row;
};

// The walk's tables (up to about 400 KB, for blocks of 2^24 rows and more)
// and the scratch a restore needs beside the block (about n / 4096 bytes per
// lane), allocated for the longest block so far, or ahead by
// ReserveInverseTables; one per block being restored at a time. Only what a
// block needs of them is touched.
struct InverseTables {
  std::unique_ptr<ContextIndex> contextIndex;  // blocks of more than kPackedRows
  std::unique_ptr<Arc[]> arcs;  // the marks', then the arc from T(p)
  std::unique_ptr<KnownRow[]> knownRows;
  int32_t markCapacity = 0;     // entries of arcs and knownRows
  std::unique_ptr<uint8_t[]> spare;
  size_t spareBytes = 0;
  std::unique_ptr<Piece[]> pieces;
  size_t pieceCapacity = 0;
};

// The most the walk's tables take for any block.
constexpr size_t kMaxInverseTableBytes =
    sizeof(ContextIndex) + (sizeof(Arc) + sizeof(KnownRow)) * (size_t{kMaxMarks} + 1);

// Makes the tables hold what blocks of up to n rows need but the scratch;
// false when the memory cannot be had.
bool ReserveInverseTables(InverseTables& tables, int32_t n);

// Restores a block in place: block[0..n) holds the transform output L and p
// (below n) the primary index; on return it holds the block's bytes. link is
// working space of n entries. Throws kDamagedArchive when L and
// p cannot come from a block of n bytes; block and link are then garbage, but
// nothing outside them and the tables is written. Throws kNotEnoughMemory
// when the tables cannot grow to the scratch a block needs.
// Up to `walkers` threads (the calling one included) walk blocks of at least
// kParallelWalkRows; the bytes restored are the same for any number. Throws
// Failure ("\nInterrupted") soon after interrupted, when not null, is set.
void InvertTransform(uint8_t* block, int32_t n, int32_t p, int32_t* link, InverseTables& tables,
                     int walkers = 1, const std::atomic<int>* interrupted = nullptr);

// Makes every check that InvertTransform makes, and throws where it throws,
// but restores nothing: block keeps L. Saves the walk that restores the bytes.
void CheckTransform(uint8_t* block, int32_t n, int32_t p, int32_t* link, InverseTables& tables,
                    int walkers = 1, const std::atomic<int>* interrupted = nullptr);

}  // namespace zelk

#endif
