// The forward block-sorting transform and its coding.
#ifndef ZELK_TRANSFORM_FORWARD_TRANSFORM_H
#define ZELK_TRANSFORM_FORWARD_TRANSFORM_H

#include <cstdint>
#include <memory>
#include <new>

#include "coder/block_record.h"
#include "coder/distance_coder.h"
#include "platform/failures.h"
#include "platform/working_memory.h"
#include "transform/sort_state.h"

namespace zelk {

// How a block is sorted. kCompareFirst: by comparison, falling back to the
// worst-case sort when the comparison sort exceeds its work or nesting
// limit. kAuto, the route of packing: blocks shorter than kDirectFallbackLength
// by the worst-case sort at once, longer ones as kCompareFirst. Or always by
// one of the two. Every route gives the same order.
enum class SortRoute { kAuto, kCompareFirst, kAlwaysFallback, kNeverFallback };

// Below this length the worst-case sort, linear in the block, is faster than
// the comparison sort's fixed work over its 65,536 buckets.
constexpr int32_t kDirectFallbackLength = 1 << 12;

class SharedSort;

// Everything one block needs while it is sorted: the block buffer with its
// margin, the suffix array and the symbol buffer, the sort's tables. A
// sorter serves one block at a time; sorters share nothing but the helpers
// that may join their bucket loops (none: the sorter sorts alone). The
// bucket tables come with the first block that the comparison sort takes,
// or before, from AttachBucketTables.
struct Sorter {
  WorkingMemory memory;
  SortState state;
  std::unique_ptr<BucketTables> tables;
  SortRoute route = SortRoute::kAuto;
  SharedSort* helpers = nullptr;
};

// Gives the sorter its bucket tables unless it has them. Packing gives them
// to workers whose block size reaches kDirectFallbackLength, before the run:
// shorter blocks never need them on its route, and a worker that helps
// another's bucket loop sorts in its own. Throws kNotEnoughMemory.
inline void AttachBucketTables(Sorter& sorter) {
  if (sorter.tables) return;
  // Default-initialised: the tables are written before they are read.
  sorter.tables.reset(new (std::nothrow) BucketTables);
  if (!sorter.tables) ThrowNotEnoughMemory();
  sorter.state.bucketStart = sorter.tables->start;
  sorter.state.bucketEnd = sorter.tables->end;
}

// The transform of t[0..n), n >= 1, t being the sorter's block start: starts
// the block in dc, passes the n output symbols in order to its SymbolSink and
// returns the primary index; the bucket tables are attached when the
// block's route needs them. The block's bytes are left as they are; the
// spare byte t[n] is not. Throws Failure ("\nInterrupted") soon after the
// stop request in sorter.state.interrupted is set; the sorter is then ready
// for the next block. With a record, a block whose scans the crew shares
// may code the record's start and distances while the scans go on; the
// record's Finish codes the rest.
int32_t TransformBlock(Sorter& sorter, DistanceCoder& dc, int32_t n,
                       RecordTrail* record = nullptr);

// Transforms the block of n bytes (0 to the block size) at the sorter's
// block start and codes its block record into out; n = 0 codes the end
// record of the stored file.
template <typename Out>
void EncodeBlock(Sorter& sorter, DistanceCoder& dc, Out& out, int32_t n) {
  int32_t primary = n > 0 ? TransformBlock(sorter, dc, n) : 0;
  EncodeBlockRecord(dc, out, n, primary);
}

}  // namespace zelk

#endif
