// The transform's final scan shared with a crew of helpers.
//
// The final scan reads the slots from left to right; each slot names a
// position whose next position, unless it is the block's end, goes to the
// fill point of its byte's big bucket when that lies above the slot. Every
// store lands in a slot not yet filled, so a stretch of slots that are all
// filled when the scan reaches its first one keeps its contents until the
// scan has passed it. Such a stretch is cut into items: each item finds its
// slots' symbols and counts its stores per byte; the counts, taken in
// order, give each item its own fill points; then each item makes its
// stores. The slots, symbols and fill points come out exactly as from the
// scan by one thread.
#ifndef ZELK_TRANSFORM_SHARED_SCAN_H
#define ZELK_TRANSFORM_SHARED_SCAN_H

#include <atomic>
#include <cstdint>

#include "coder/block_record.h"
#include "coder/distance_coder.h"
#include "transform/shared_sort.h"
#include "transform/sort_state.h"

namespace zelk {

// The right-to-left scan of ss's block, its buckets sorted and
// ss.bucketEnd[g] set to the end of bucket g: places every descending
// position that was not selected, as the scan of one thread does, and sets
// ss.byteFilled. Each slot it scans has its next byte, the slot's symbol,
// left in bytes[slot] for the final scan, so bytes must hold the block's
// length and be free until then.
void SharedInduceDescending(SortState& ss, SharedSort::Crew& crew, uint8_t* bytes);

// The final scan of ss's block, sa ordered by the right-to-left scan,
// ss.byteFill and ss.byteFilled set and symbols holding the bytes as it
// leaves them: completes sa and writes every slot's symbol to
// symbols[slot]. Returns the primary index.
int32_t SharedFinalScan(SortState& ss, SharedSort::Crew& crew, uint8_t* symbols);

// SharedFinalScan, ss's block having begun in dc with the symbol buffer
// for symbols, and with the distances that SharedDistances works out after
// it: the sorter works them out from the front on as the scan goes, and
// codes record as far as they are final while the helpers scan. dc is left
// as the symbol sink leaves it.
int32_t SharedFinalScan(SortState& ss, SharedSort::Crew& crew, DistanceCoder& dc,
                        RecordTrail& record);

// The distances of the n symbols in dc's symbol buffer, as the symbol sink
// gives them, worked out in chunks by the crew; dc is left as the sink
// leaves it. StartBlock has begun the block. The stop request is looked at
// between rounds, as in the scans: a crew's items never throw.
void SharedDistances(DistanceCoder& dc, SharedSort::Crew& crew, int32_t n,
                     const std::atomic<int>* interrupted);

}  // namespace zelk

#endif
