// Fuzz target: the forward transform of arbitrary blocks against a plain
// suffix sort of the block written backwards, which is what the transform
// computes. Blocks of up to kLargestBlock bytes keep the plain sort (whose
// comparisons can be as long as the block) fast for every input.
#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include <zelk.h>

#include "fuzz/sandbox.h"
#include "tests/transform/transform_worker.h"
#include "transform/forward_transform.h"

namespace zelk::fuzz {
namespace {

constexpr int32_t kLargestBlock = 1 << 13;

struct Transformed {
  Bytes symbols;
  int32_t primary = 0;
};

// The context of position e is t[e], t[e-1], ... t[0]: the suffix of the
// reversed block that starts at n-1-e. A context that is a prefix of another
// sorts first.
Transformed PlainTransform(const Bytes& t) {
  int32_t n = static_cast<int32_t>(t.size());
  Bytes reversed(t.rbegin(), t.rend());
  std::vector<int32_t> order(t.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    size_t shorter = static_cast<size_t>(std::min(a, b) + 1);
    int c = std::memcmp(&reversed[static_cast<size_t>(n - 1 - a)],
                        &reversed[static_cast<size_t>(n - 1 - b)], shorter);
    return c != 0 ? c < 0 : a < b;
  });
  Transformed out;
  for (int32_t slot = 0; slot < n; slot++) {
    int32_t e = order[static_cast<size_t>(slot)];
    if (e == n - 1) out.primary = slot;
    out.symbols.push_back(t[static_cast<size_t>(e == n - 1 ? 0 : e + 1)]);
  }
  return out;
}

// Transforms the block on a sorter whose block size is the block's length,
// so that a read below the zeroed area or past the spare byte leaves the
// allocation, where the address sanitizer sees it. The symbols reach the
// distance coder, which keeps them in its symbol buffer.
Transformed Transform(const Bytes& block, SortRoute route) {
  int32_t n = static_cast<int32_t>(block.size());
  std::unique_ptr<test::TransformWorker> worker = test::NewTransformWorker(n);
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
  // fallback sort alone must both give the order.
  for (SortRoute route : {SortRoute::kAuto, SortRoute::kAlwaysFallback}) {
    Transformed got = Transform(block, route);
    if (got.primary != expected.primary) Fault("wrong primary index");
    if (got.symbols != expected.symbols) Fault("wrong output symbols");
  }
  return 0;
}
