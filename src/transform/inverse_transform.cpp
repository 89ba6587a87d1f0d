#include "transform/inverse_transform.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "platform/failures.h"
#include "platform/stop_request.h"
#include "platform/working_memory.h"
#include "transform/inverse_links.h"

namespace zelk {
namespace {

using namespace inverse_links;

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
// before the next mark or through p, which closes the cycle. The arcs are
// walked side by side to learn their lengths; chaining them from T(p) gives
// every mark its position. Each lane asks for its next row a whole round of
// lanes before it reads it: the reads then hit the cache, and the processor
// does not stall with its window full of waiting loads.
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

// Restoring, the walk that measures the arcs also copies out each row's
// symbol as it passes the row, so the cycle is walked once. Lanes take
// chunks of scratch in turn: the block first, whose symbols the links give
// by now, then the tables' spare bytes. An arc's symbols are pieces, one for
// each chunk it writes in; once the marks are placed, the pieces go to the
// arcs' positions. A lane takes a chunk only when its own is full, so with
// L lanes the chunks handed out stay below n + L chunks.
struct Scratch {
  uint8_t* block;  // the block's chunks: the block, or once it is moved, the links
  uint8_t* spare;
  uint32_t inBlock;  // the whole chunks that fit in the block
  uint32_t chunk;
  std::atomic<uint32_t> taken{0};
  std::atomic<int32_t> pieceCount{0};
  Piece* pieces;
  Arc* arcs;
  uint8_t* At(uint32_t offset) const {
    return offset < inBlock ? block + offset : spare + (offset - inBlock);
  }
};

// Where a lane writes: its chunk, and the piece of its arc that began in it.
class SymbolWriter {
 public:
  SymbolWriter() = default;
  explicit SymbolWriter(Scratch* scratch) : scratch_(scratch) {}

  template <typename Links>
  uint32_t Step(const Links& links, uint32_t row) {
    if (out_ == end_) TakeChunk();
    return links.Step(row, *out_++);
  }

  void BeginArc(int32_t arc) {
    arc_ = arc;
    lastPiece_ = -1;
    scratch_->arcs[arc].firstPiece = -1;
    pieceStart_ = Offset();
  }

  void EndArc() { ClosePiece(); }

 private:
  uint32_t Offset() const { return chunkStart_ + static_cast<uint32_t>(out_ - chunkAt_); }

  void ClosePiece() {
    uint32_t at = Offset();
    if (at == pieceStart_) return;
    int32_t piece = scratch_->pieceCount.fetch_add(1, std::memory_order_relaxed);
    scratch_->pieces[piece] = {pieceStart_, static_cast<int32_t>(at - pieceStart_), -1};
    if (lastPiece_ < 0)
      scratch_->arcs[arc_].firstPiece = piece;
    else
      scratch_->pieces[lastPiece_].next = piece;
    lastPiece_ = piece;
  }

  void TakeChunk() {
    ClosePiece();
    chunkStart_ = scratch_->taken.fetch_add(scratch_->chunk, std::memory_order_relaxed);
    chunkAt_ = scratch_->At(chunkStart_);
    out_ = chunkAt_;
    end_ = chunkAt_ + scratch_->chunk;
    pieceStart_ = chunkStart_;
  }

  Scratch* scratch_ = nullptr;
  uint8_t* out_ = nullptr;
  uint8_t* end_ = nullptr;
  uint8_t* chunkAt_ = nullptr;
  uint32_t chunkStart_ = 0;
  uint32_t pieceStart_ = 0;
  int32_t arc_ = 0;
  int32_t lastPiece_ = -1;
};

// Measuring alone, a lane only follows the links.
struct NoWriter {
  NoWriter() = default;
  explicit NoWriter(Scratch*) {}
  template <typename Links>
  uint32_t Step(const Links& links, uint32_t row) {
    return links.Next(row);
  }
  void BeginArc(int32_t) {}
  void EndArc() {}
};

// Arc ids: the marks', then one for the arc from T(p) when T(p) is no mark.
// The walkers take the marks in groups from one counter, so that they end
// together however unevenly they run; the first walker walks the arc from
// T(p) as well.
constexpr int32_t kMarkGroup = 16;

// The marks not yet handed to a walker. Once the run is to stop, none is
// handed out any more.
struct MarkSource {
  std::atomic<int32_t> next{0};
  int32_t marks;
  const std::atomic<int>* interrupted;
};

struct ArcStart {
  int32_t arc;  // -1 when this walker does not walk it
  uint32_t row;
};

// Walks the arcs of the marks that source hands out (and the arc from T(p)
// when asked), kLanes at a time, and records each one's length and the mark
// after it.
template <typename Writer, typename Links>
void MeasureArcs(const Links& links, uint32_t p, MarkGrid grid, Arc* arcs, MarkSource& source,
                 ArcStart startArc, Scratch* scratch) {
  struct Lane {
    uint32_t row;
    int32_t steps;
    int32_t arc;
    Writer writer;
  };
  Lane lanes[kLanes];
  for (Lane& lane : lanes) lane.writer = Writer(scratch);
  int32_t nextMark = 0;
  int32_t groupEnd = 0;
  auto begin = [&](Lane& lane) {
    if (startArc.arc >= 0) {
      lane.row = startArc.row;
      lane.arc = startArc.arc;
      startArc.arc = -1;
    } else {
      if (nextMark == groupEnd) {
        if (StopRequested(source.interrupted)) return false;
        nextMark = source.next.fetch_add(kMarkGroup, std::memory_order_relaxed);
        groupEnd = std::min(nextMark + kMarkGroup, source.marks);
        if (nextMark >= groupEnd) {
          nextMark = groupEnd;
          return false;
        }
      }
      lane.row = static_cast<uint32_t>(nextMark) << grid.shift;
      lane.arc = nextMark++;
    }
    lane.steps = 0;
    lane.writer.BeginArc(lane.arc);
    return true;
  };
  int active = 0;
  while (active < kLanes && begin(lanes[active])) active++;
  while (active > 0) {
    for (int i = 0; i < active; i++) {
      Lane& lane = lanes[i];
      uint32_t row = lane.row;
      lane.row = lane.writer.Step(links, row);
      links.Prefetch(lane.row);
      lane.steps++;
      if (grid.IsMark(lane.row) | (row == p)) {
        arcs[lane.arc].length = lane.steps;
        arcs[lane.arc].next = row == p ? -1 : static_cast<int32_t>(lane.row >> grid.shift);
        lane.writer.EndArc();
        if (!begin(lane)) {
          // The retired lane's writer goes with it: its arc has ended.
          lanes[i] = lanes[--active];
        }
      }
    }
  }
}

// Fills knownRows with T(p) at position 0 and the marks of its cycle in the
// order it meets them; returns their count. Throws when the cycle is shorter
// than the block: such symbols come from no block.
int32_t PlaceMarks(int32_t n, uint32_t start, MarkGrid grid, const Arc* arcs, int32_t startArc,
                   KnownRow* knownRows, int32_t marks) {
  int32_t count = 0;
  int32_t position = 0;
  int32_t mark = static_cast<int32_t>(start >> grid.shift);
  if (!grid.IsMark(start)) {
    knownRows[count++] = {0, start};
    position = arcs[startArc].length;
    mark = arcs[startArc].next;
  }
  while (mark >= 0) {
    // Arcs of other cycles never lead here, and this cycle meets each
    // mark once before p.
    if (count > marks) ThrowDamaged();
    knownRows[count++] = {position, static_cast<uint32_t>(mark) << grid.shift};
    position += arcs[mark].length;
    mark = arcs[mark].next;
  }
  if (position != n) ThrowDamaged();
  return count;
}

// The row at position k carries t[k + 1]; p, at n - 1, carries t[0], which
// the caller restores. Copies the pieces of the arcs of known rows [first,
// last) to their places in block.
void PlacePieces(const Scratch& scratch, uint8_t* block, const KnownRow* knownRows, int32_t first,
                 int32_t last, MarkGrid grid, int32_t startArc, int32_t n) {
  for (int32_t k = first; k < last; k++) {
    uint32_t row = knownRows[k].row;
    int32_t arc = grid.IsMark(row) ? static_cast<int32_t>(row >> grid.shift) : startArc;
    int32_t at = knownRows[k].position + 1;
    for (int32_t piece = scratch.arcs[arc].firstPiece; piece >= 0;) {
      const Piece& part = scratch.pieces[piece];
      // Only the arc through p reaches past the block, by p's own symbol.
      std::memcpy(block + at, scratch.At(part.start),
                  static_cast<size_t>(std::min(part.length, n - at)));
      at += part.length;
      piece = part.next;
    }
  }
}

// Sizes the scratch for a walk of `lanes` lanes at most and makes room for
// it in the tables.
void PrepareScratch(Scratch& scratch, uint8_t* block, int32_t n, int32_t lanes, int32_t marks,
                    InverseTables& tables) {
  constexpr uint32_t kMinChunk = 256;
  uint32_t chunk = std::max(kMinChunk, static_cast<uint32_t>(n) >> 12);
  uint32_t inBlock = static_cast<uint32_t>(n) / chunk * chunk;
  size_t spareBytes = size_t{chunk} * (static_cast<size_t>(lanes) + 1);
  size_t pieces = static_cast<size_t>(marks) + 1 + inBlock / chunk + static_cast<size_t>(lanes) + 1;
  if (tables.spareBytes < spareBytes) {
    tables.spare.reset(new (std::nothrow) uint8_t[spareBytes]);
    tables.spareBytes = tables.spare ? spareBytes : 0;
  }
  if (tables.pieceCapacity < pieces) {
    tables.pieces.reset(new (std::nothrow) Piece[pieces]);
    tables.pieceCapacity = tables.pieces ? pieces : 0;
  }
  if (!tables.spare || !tables.pieces) ThrowNotEnoughMemory();
  scratch.block = block;
  scratch.spare = tables.spare.get();
  scratch.inBlock = inBlock;
  scratch.chunk = chunk;
  scratch.pieces = tables.pieces.get();
  scratch.arcs = tables.arcs.get();
}

// Measuring the arcs and placing the marks finds every cycle shorter than
// the block; restoring also copies the symbols out on the way. The walk
// shares the marks out among the walkers, and placing the pieces the known
// rows.
template <typename Links>
void Walk(const Links& links, uint8_t* block, int32_t n, int32_t p, uint32_t start, int32_t* link,
          InverseTables& tables, bool restore, int walkers, const std::atomic<int>* interrupted) {
  MarkGrid grid = Marks(n);
  auto primary = static_cast<uint32_t>(p);
  int32_t marks = ((n - 1) >> grid.shift) + 1;
  int32_t startArc = grid.IsMark(start) ? -1 : marks;
  int threads = n >= kParallelWalkRows ? std::max(1, std::min(walkers, marks / kLanes)) : 1;
  uint8_t primarySymbol = block[p];
  Scratch scratch;
  if (restore)
    PrepareScratch(scratch, block, n, std::min(threads * kLanes, marks) + 1, marks, tables);
  MarkSource source;
  source.marks = marks;
  source.interrupted = interrupted;
  SideBySide(threads, threads, [&](int k) {
    ArcStart arc{k == 0 ? startArc : -1, start};
    if (restore)
      MeasureArcs<SymbolWriter>(links, primary, grid, tables.arcs.get(), source, arc, &scratch);
    else
      MeasureArcs<NoWriter>(links, primary, grid, tables.arcs.get(), source, arc, nullptr);
  });
  // Walkers that saw the stop request left arcs unmeasured.
  StopIfInterrupted(interrupted);
  int32_t count =
      PlaceMarks(n, start, grid, tables.arcs.get(), startArc, tables.knownRows.get(), marks);
  if (!restore) return;
  // The links are spent: they take the block's chunks, so that the pieces
  // can be written over the block.
  auto* moved = reinterpret_cast<uint8_t*>(link);
  std::memcpy(moved, block, scratch.inBlock);
  scratch.block = moved;
  // Groups of known rows, taken in turn as the marks were.
  int groups = threads > 1 ? (count + kMarkGroup - 1) / kMarkGroup : 1;
  SideBySide(threads, groups, [&](int k) {
    PlacePieces(scratch, block, tables.knownRows.get(),
                static_cast<int32_t>(int64_t{count} * k / groups),
                static_cast<int32_t>(int64_t{count} * (k + 1) / groups), grid, startArc, n);
  });
  block[0] = primarySymbol;
}

void Invert(uint8_t* block, int32_t n, int32_t p, int32_t* link, InverseTables& tables,
            bool restore, int walkers, const std::atomic<int>* interrupted) {
  if (!ReserveInverseTables(tables, n)) ThrowNotEnoughMemory();
  HandOut h;
  h.threads = n >= kParallelWalkRows ? std::max(1, std::min(walkers, kMaxHandOutParts / 2)) : 1;
  h.parts = h.threads > 1 ? 2 * h.threads : 1;
  h.interrupted = interrupted;
  CountSymbols(block, n, p, h);
  StopIfInterrupted(interrupted);
  if (n <= kPackedRows) {
    auto* word = reinterpret_cast<uint32_t*>(link);
    uint32_t start = HandOutLinks(block, n, p, h, [&](int32_t r, int32_t x) {
      word[r] = static_cast<uint32_t>(x) | uint32_t{block[r]} << 24;
    });
    StopIfInterrupted(interrupted);
    Walk(PackedLinks{word}, block, n, p, start, link, tables, restore, walkers, interrupted);
  } else {
    IndexContexts(*tables.contextIndex, h.first, n);
    uint32_t start = HandOutLinks(block, n, p, h, [&](int32_t r, int32_t x) { link[r] = x; });
    StopIfInterrupted(interrupted);
    Walk(PlainLinks{link, *tables.contextIndex}, block, n, p, start, link, tables, restore, walkers,
         interrupted);
  }
}

}  // namespace

bool ReserveInverseTables(InverseTables& tables, int32_t n) {
  int32_t marks = ((n - 1) >> Marks(n).shift) + 1;
  if (tables.markCapacity < marks + 1) {
    // Default-initialised: every entry a walk reads it has written first.
    tables.arcs.reset(new (std::nothrow) Arc[static_cast<size_t>(marks) + 1]);
    tables.knownRows.reset(new (std::nothrow) KnownRow[static_cast<size_t>(marks) + 1]);
    tables.markCapacity = tables.arcs && tables.knownRows ? marks + 1 : 0;
    if (tables.markCapacity == 0) return false;
  }
  if (n > kPackedRows && !tables.contextIndex) {
    tables.contextIndex.reset(new (std::nothrow) ContextIndex);
    if (!tables.contextIndex) return false;
  }
  return true;
}

void InvertTransform(uint8_t* block, int32_t n, int32_t p, int32_t* link, InverseTables& tables,
                     int walkers, const std::atomic<int>* interrupted) {
  Invert(block, n, p, link, tables, true, walkers, interrupted);
}

void CheckTransform(uint8_t* block, int32_t n, int32_t p, int32_t* link, InverseTables& tables,
                    int walkers, const std::atomic<int>* interrupted) {
  Invert(block, n, p, link, tables, false, walkers, interrupted);
}

}  // namespace zelk
