// The forward transform at large block sizes against libdivsufsort's order,
// by both routes of the sort. The sizes come from the build
// (ZELK_TRANSFORM_BLOCK_MIB): 16 MiB in the large suite, 64 and 256 MiB in
// the huge one. Blocks below the largest size are 3 bytes longer than the
// round size, so that no length is a multiple of the 128-position chunks.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "forward_transform_blocks.h"
#include "transform/forward_transform.h"

namespace zelk {
namespace forward_test {
namespace {

constexpr int32_t kBlockMiB[] = {ZELK_TRANSFORM_BLOCK_MIB};

// Shapes whose cost or sort path depends on the block's size: the text and
// structured blocks that the comparison sort finishes, random data, long
// periods and repeats that the deep sort and the fallback take.
const std::set<std::string> kShapes = {
    "text", "structured", "random bytes", "random ACGT", "period 1000", "fibonacci",
    "stretch repeated at 4005", "zeros, stretch, more zeros, stretch"};

class TransformBlockSizes : public ::testing::TestWithParam<int32_t> {};

TEST_P(TransformBlockSizes, ShapesMatchDivsufsortByBothRoutes) {
  ZELK_SKIP_WITHOUT_DIVSUFSORT();
  int32_t n = GetParam() < 256 ? (GetParam() << 20) + 3 : GetParam() << 20;
  PackingMemory memory(n);
  int shapes = 0;
  for (const BlockCase& c : TransformCases()) {
    if (!kShapes.count(c.name)) continue;
    shapes++;
    ExpectBothRoutes(memory, c.make(n), CaseLabel(c, n));
  }
  EXPECT_EQ(shapes, static_cast<int>(kShapes.size())) << "a shape is no longer among the cases";
}

INSTANTIATE_TEST_SUITE_P(Blocks, TransformBlockSizes, ::testing::ValuesIn(kBlockMiB),
                         [](const auto& p) { return std::to_string(p.param) + "MiB"; });

}  // namespace
}  // namespace forward_test
}  // namespace zelk
