// The forward transform on blocks of 1 MiB and more, and on many more
// structured blocks, against libdivsufsort's order (label large).
#include "transform/forward_transform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forward_transform_blocks.h"
#include "transform/sort_state.h"

namespace zelk {
namespace forward_test {
namespace {

TEST(TransformLargeTest, EveryShapeAtOneAndFourMiB) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  std::vector<BlockCase> cases = TransformCases();
  for (int32_t distance : {50, 100})
    cases.push_back({"stretch repeated at " + std::to_string(distance), [distance](int32_t n) {
                       return fallback_test::RepeatedStretchBlock(n, distance, 60 + distance);
                     }});
  for (int32_t n : {1 << 20, (4 << 20) + 3}) {
    PackingMemory memory(n);
    for (const BlockCase& c : cases) ExpectBothRoutes(memory, c.make(n), CaseLabel(c, n));
  }
}

TEST(TransformLargeTest, ManyStructuredBlocks) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  PackingMemory memory(8192);
  for (uint32_t seed = 1000; seed < 40000; seed++) {
    int32_t n = 50 + static_cast<int32_t>(seed * 7919u % 8000);
    Block b = StructuredBlock(n, seed);
    ASSERT_EQ(memory.Transform(b), ExpectedTransform(b)) << "seed " << seed << ", " << n << " bytes";
  }
}

}  // namespace
}  // namespace forward_test
}  // namespace zelk
