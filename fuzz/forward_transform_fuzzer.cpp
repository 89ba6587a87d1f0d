// Fuzz target: the forward transform of arbitrary blocks against a plain
// suffix sort of the block written backwards, which is what the transform
// computes. Blocks of up to kLargestBlock bytes keep the plain sort fast for
// every input.
#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include <zelk.h>

#include "fuzz/plain_transform.h"
#include "fuzz/sandbox.h"
#include "tests/transform/transform_worker.h"
#include "transform/forward_transform.h"

namespace zelk::fuzz {
namespace {

constexpr int32_t kLargestBlock = 1 << 13;

// Transforms the block on a sorter whose working memory is the block's
// length, so that a read below the zeroed area or past the spare byte leaves
// the allocation, where the address sanitizer sees it. The sort's tables and
// the coder are reused from block to block, as a packing worker reuses them.
// The symbols reach the distance coder, which keeps them in its symbol
// buffer.
Transformed Transform(const Bytes& block, SortRoute route) {
  static test::TransformWorker* const worker = test::NewTransformWorker(1).release();
  int32_t n = static_cast<int32_t>(block.size());
  InitMemory(worker->sorter.memory, n);
  Transformed out;
  out.primary = test::TransformCopy(*worker, block.data(), n, route, out.symbols);
  if (std::memcmp(worker->sorter.memory.blockStart, block.data(), block.size()) != 0)
    Fault("the block was changed");
  return out;
}

}  // namespace
}  // namespace zelk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelk;
  using namespace zelk::fuzz;
  if (size == 0 || size > static_cast<size_t>(kLargestBlock)) return -1;
  Bytes block(data, data + size);
  Transformed expected = PlainTransform(block);
  // The comparison sort (falling back when it exceeds its limits) and the
  // fallback sort alone must both give the order; packing's route is one of
  // the two, by the block's length.
  for (SortRoute route : {SortRoute::kCompareFirst, SortRoute::kAlwaysFallback}) {
    Transformed got = Transform(block, route);
    if (got.primary != expected.primary) Fault("wrong primary index");
    if (got.symbols != expected.symbols) Fault("wrong output symbols");
  }
  return 0;
}
