// Stored files restored block by block as unpacking restores them: each
// block record decoded, then the inverse transform of its output.
#include "transform/inverse_transform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <zelk.h>

#include "coder/block_record.h"
#include "coder/coded_stream.h"
#include "coder/distance_coder.h"
#include "coder/range_coder.h"

namespace zelk {
namespace {

using Bytes = std::vector<uint8_t>;
using test::CodeStoredFile;
using test::TransformOutput;

struct Restored {
  Bytes bytes;
  std::vector<int32_t> lengths;
};

// Decodes a stored file's stream into blocks of at most blockSize bytes:
// the decoder starts once, at the stream's first record.
Restored DecodeStoredFile(const Bytes& stream, int32_t blockSize) {
  test::DecodedBytes in(stream);
  RangeCoder& rc = in.coder();
  DistanceCoder dc;
  std::unique_ptr<InverseTables> tables(new InverseTables);
  Bytes block(static_cast<size_t>(blockSize));
  std::vector<int32_t> link(static_cast<size_t>(blockSize));
  Restored r;
  StartDecoder(rc);
  for (;;) {
    int32_t primary;
    int32_t n = DecodeBlockRecord(dc, rc, block.data(), blockSize, &primary);
    if (n == 0) break;
    InvertTransform(block.data(), n, primary, link.data(), *tables);
    r.lengths.push_back(n);
    r.bytes.insert(r.bytes.end(), block.begin(), block.begin() + n);
  }
  EXPECT_EQ(in.Consumed(), static_cast<long>(stream.size()));
  EXPECT_FALSE(ReadPastEnd(rc));
  return r;
}

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(InverseTransform, RestoresTheBlocksWhoseOutputItIsGiven) {
  struct Case {
    const char* name;
    Bytes symbols;
    int32_t primary;
    Bytes block;
  } cases[] = {
      {"length 1", {7}, 0, {7}},
      {"equal bytes", Bytes(100, 'x'), 99, Bytes(100, 'x')},
      {"banana", Of("nnbaaa"), 2, Of("banana")},
      {"abracadabra", Of("bdbcarraaaa"), 4, Of("abracadabra")},
      {"primary first", Of("ba"), 0, Of("ba")},
      {"primary last", Of("ba"), 1, Of("ab")},
      {"zeros then five", {0, 0, 5, 0}, 3, {0, 0, 0, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restored r = DecodeStoredFile(CodeStoredFile({{c.symbols, c.primary}}), 1024);
    EXPECT_EQ(r.bytes, c.block);
    EXPECT_EQ(r.lengths, std::vector<int32_t>{static_cast<int32_t>(c.block.size())});
  }
}

TEST(InverseTransform, EmptyStoredFileRestoresNothing) {
  Restored r = DecodeStoredFile({0, 0, 0, 0}, 1024);
  EXPECT_TRUE(r.bytes.empty());
  EXPECT_TRUE(r.lengths.empty());
}

TEST(InverseTransform, SeveralBlocksFollowEachOtherInOneStream) {
  Restored r = DecodeStoredFile(
      CodeStoredFile({{Of("nnbaaa"), 2}, {Of("bdbcarraaaa"), 4}, {{7}, 0}}), 16);
  EXPECT_EQ(r.bytes, Of("bananaabracadabra\x07"));
  EXPECT_EQ(r.lengths, (std::vector<int32_t>{6, 11, 1}));
}

// Outputs no block can have: the walk comes back to the primary row early,
// the primary index is out of range, or the block is longer than the
// archive's block size.
TEST(InverseTransform, ImpossibleBlocksAreDamaged) {
  struct Case {
    const char* name;
    TransformOutput block;
    int32_t blockSize;
  } cases[] = {
      {"walk returns to the primary row", {Of("aaa"), 0}, 1024},
      {"cycle shorter than the block", {Of("abab"), 3}, 1024},
      {"primary index not below the length", {Of("ab"), 2}, 1024},
      {"longer than the block size", {Bytes(20, 'q'), 19}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(DecodeStoredFile(CodeStoredFile({c.block}), c.blockSize), Failure);
  }
}

}  // namespace
}  // namespace zelk
