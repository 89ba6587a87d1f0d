// Stored files restored block by block as unpacking restores them: each
// block record decoded, then the inverse transform of its output.
#include "transform/inverse_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <zelk.h>

#include "coder/block_record.h"
#include "coder/coded_stream.h"
#include "coder/distance_coder.h"
#include "coder/range_coder.h"
#include "platform/working_memory.h"

namespace zelk {
namespace {

using Bytes = std::vector<uint8_t>;
using test::CodeStoredFile;
using test::TransformOutput;

// How a stored file is decoded: restored, checked as testing checks it
// (the inverse transform's checks without putting the bytes back), or
// skipped as listing skips it (no symbols stored, no inverse transform).
enum class Decoding { kRestore, kCheck, kSkip };

struct Restored {
  Bytes bytes;
  std::vector<int32_t> lengths;
  bool workingMemoryUntouched = false;  // the block area and the link array
};

constexpr uint8_t kUntouched = 0xA5;

bool Untouched(const uint8_t* bytes, size_t size) {
  return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == kUntouched; });
}

// Decodes a stored file's stream into blocks of at most blockSize bytes as
// the unpacking loop does: the decoder starts once, at the stream's first
// record.
Restored DecodeStoredFile(const Bytes& stream, int32_t blockSize,
                          Decoding how = Decoding::kRestore) {
  test::DecodedBytes in(stream);
  RangeCoder& rc = in.coder();
  DistanceCoder dc;
  std::unique_ptr<InverseTables> tables(new InverseTables);
  WorkingMemory memory;
  InitMemory(memory, blockSize);
  auto* links = reinterpret_cast<uint8_t*>(memory.suffixArray);
  size_t blockBytes = static_cast<size_t>(blockSize);
  std::memset(memory.blockStart, kUntouched, blockBytes);
  std::memset(links, kUntouched, 4 * blockBytes);
  uint8_t* block = how == Decoding::kSkip ? nullptr : memory.blockStart;
  Restored r;
  StartDecoder(rc);
  for (;;) {
    int32_t primary;
    int32_t n = DecodeBlockRecord(dc, rc, block, blockSize, &primary);
    if (n == 0) break;
    r.lengths.push_back(n);
    if (how == Decoding::kCheck)
      CheckTransform(block, n, primary, memory.suffixArray, *tables);
    if (how != Decoding::kRestore) continue;
    InvertTransform(block, n, primary, memory.suffixArray, *tables);
    r.bytes.insert(r.bytes.end(), block, block + n);
  }
  EXPECT_TRUE(in.Rest().empty());
  EXPECT_FALSE(ReadPastEnd(rc));
  r.workingMemoryUntouched =
      Untouched(memory.blockStart, blockBytes) && Untouched(links, 4 * blockBytes);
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

// Checking and skipping read the same bytes and find the same lengths but
// restore nothing; skipping never writes the block area or the link array.
TEST(InverseTransform, CheckingAndSkippingFindTheLengthsAndWriteNothing) {
  Bytes stream = CodeStoredFile({{Of("nnbaaa"), 2}, {Of("bdbcarraaaa"), 4}, {{7}, 0}});
  Restored checked = DecodeStoredFile(stream, 16, Decoding::kCheck);
  EXPECT_EQ(checked.lengths, (std::vector<int32_t>{6, 11, 1}));
  EXPECT_TRUE(checked.bytes.empty());

  Restored skipped = DecodeStoredFile(stream, 16, Decoding::kSkip);
  EXPECT_EQ(skipped.lengths, (std::vector<int32_t>{6, 11, 1}));
  EXPECT_TRUE(skipped.bytes.empty());
  EXPECT_TRUE(skipped.workingMemoryUntouched);
  EXPECT_FALSE(DecodeStoredFile(stream, 16).workingMemoryUntouched);

  Restored empty = DecodeStoredFile({0, 0, 0, 0}, 1024, Decoding::kSkip);
  EXPECT_TRUE(empty.lengths.empty());
  EXPECT_TRUE(empty.workingMemoryUntouched);
}

// Outputs no block can have: the walk comes back to the primary row early,
// the primary index is out of range, or the block is longer than the
// archive's block size. Checking finds all of them; skipping finds what the
// record's numbers show, not what only the walk would.
TEST(InverseTransform, ImpossibleBlocksAreDamaged) {
  struct Case {
    const char* name;
    TransformOutput block;
    int32_t blockSize;
    bool skipFindsIt;
  } cases[] = {
      {"walk returns to the primary row", {Of("aaa"), 0}, 1024, false},
      {"cycle shorter than the block", {Of("abab"), 3}, 1024, false},
      {"primary index not below the length", {Of("ab"), 2}, 1024, true},
      {"longer than the block size", {Bytes(20, 'q'), 19}, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream = CodeStoredFile({c.block});
    EXPECT_THROW(DecodeStoredFile(stream, c.blockSize), Failure);
    EXPECT_THROW(DecodeStoredFile(stream, c.blockSize, Decoding::kCheck), Failure);
    if (c.skipFindsIt)
      EXPECT_THROW(DecodeStoredFile(stream, c.blockSize, Decoding::kSkip), Failure);
    else
      EXPECT_EQ(DecodeStoredFile(stream, c.blockSize, Decoding::kSkip).lengths,
                (std::vector<int32_t>{static_cast<int32_t>(c.block.symbols.size())}));
  }
}

}  // namespace
}  // namespace zelk
