// One block's forward transform as a packing worker runs it, for the tests,
// the benchmarks and the fuzz targets: a sorter whose working memory fits
// blocks of a given size, and the distance coder that takes its output.
#ifndef ZELK_TESTS_TRANSFORM_WORKER_H
#define ZELK_TESTS_TRANSFORM_WORKER_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "coder/distance_coder.h"
#include "platform/working_memory.h"
#include "transform/forward_transform.h"

namespace zelk::test {

struct TransformWorker {
  Sorter sorter;
  DistanceCoder coder;
};

// On the heap, the sort's tables being too large for a stack, and
// default-initialised as packing allocates it: the tables are written before
// they are read. With its bucket tables, whatever the block size, so that it
// may also help another sorter's bucket loop.
inline std::unique_ptr<TransformWorker> NewTransformWorker(int32_t blockSize) {
  std::unique_ptr<TransformWorker> worker(new TransformWorker);
  InitMemory(worker->sorter.memory, blockSize);
  AttachBucketTables(worker->sorter);
  return worker;
}

// Copies bytes[0..n) to the block start and transforms them by the route:
// returns the primary index and puts the output symbols into symbols.
inline int32_t TransformCopy(TransformWorker& worker, const uint8_t* bytes, int32_t n,
                             SortRoute route, std::vector<uint8_t>& symbols) {
  std::memcpy(worker.sorter.memory.blockStart, bytes, static_cast<size_t>(n));
  worker.sorter.route = route;
  int32_t primary = TransformBlock(worker.sorter, worker.coder, n);
  symbols.assign(worker.coder.symbolBuffer, worker.coder.symbolBuffer + n);
  return primary;
}

}  // namespace zelk::test

#endif
