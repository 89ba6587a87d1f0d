// Fuzz target: the forward transform of arbitrary blocks against a plain
// suffix sort of the block written backwards, which is what the transform
// computes. Blocks of up to kLargestBlock bytes keep the plain sort (whose
// comparisons can be as long as the block) fast for every input.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include <zelk.h>

#include "coder/distance_coder.h"
#include "driver/working_memory.h"
#include "fuzz/sandbox.h"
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

// The working memory of a packing run whose coded bytes go nowhere.
void SetUpMemory() {
  static std::FILE* const sink = std::fopen("/dev/null", "wb");
  if (!sink) Fault("cannot open /dev/null");
  if (!workingMemory.buffer) InitMemory(kPack, sink, kLargestBlock);
}

}  // namespace
}  // namespace zelk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelk;
  using namespace zelk::fuzz;
  if (size == 0 || size > static_cast<size_t>(kLargestBlock)) return -1;
  SetUpMemory();
  Bytes block(data, data + size);
  int32_t n = static_cast<int32_t>(size);
  uint8_t* t = workingMemory.blockStart;
  std::memcpy(t, data, size);
  int32_t primary = TransformBlock(t, n);
  Transformed expected = PlainTransform(block);
  if (primary != expected.primary) Fault("wrong primary index");
  if (std::memcmp(distanceCoder.symbolBuffer, expected.symbols.data(), size) != 0)
    Fault("wrong output symbols");
  if (std::memcmp(t, block.data(), size) != 0) Fault("the block was changed");
  return 0;
}
