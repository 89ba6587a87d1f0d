#include "transform/inverse_transform.h"

#include <gtest/gtest.h>

#include <zelk.h>

#include "coder/coded_stream.h"
#include "coder/distance_coder.h"
#include "driver/platform.h"
#include "driver/working_memory.h"

namespace zelk {
namespace {

using Bytes = std::vector<uint8_t>;

struct Block {
  Bytes symbols;  // the transform output L
  uint32_t primary;
};

// One stored file's coded stream: each block's symbols and primary index,
// then the block of length zero.
Bytes EncodeBlocks(const std::vector<Block>& blocks) {
  size_t longest = 1;
  for (const Block& b : blocks) longest = std::max(longest, b.symbols.size());
  std::vector<int32_t> distance(longest + 1);
  Bytes symbolBuffer(longest);
  distanceCoder.symbolBuffer = symbolBuffer.data();
  test::EncodedBytes out;
  for (const Block& b : blocks) {
    ResetModels();
    StartBlock(distance.data(), static_cast<int32_t>(b.symbols.size()));
    {
      SymbolSink sink;
      for (uint8_t a : b.symbols) sink.AddSymbol(a);
    }
    FinishBlock();
    EncodeValue(b.primary, 0, 0);
  }
  ResetModels();
  StartBlock(distance.data(), 0);
  FlushCoder();
  return out.Bytes();
}

// Decodes a stored file block by block as the unpacking loop does, keeping
// the progress characters it prints.
struct Restored {
  Bytes bytes;
  std::vector<int32_t> lengths;
  std::string progress;
};

Restored DecodeStoredFile(const Bytes& stream, int32_t blockSize) {
  test::DecodedBytes in(stream);
  InitMemory(kUnpack, in.file(), blockSize);
  char* progress = nullptr;
  size_t progressSize = 0;
  std::FILE* console = open_memstream(&progress, &progressSize);
  SetConsole(console);
  std::FILE* out = std::tmpfile();
  Restored r;
  ResetCoder();
  try {
    for (int32_t n; (n = DecodeBlock(workingMemory.blockStart, out)) > 0;) r.lengths.push_back(n);
  } catch (...) {
    SetConsole(nullptr);
    std::fclose(console);
    std::free(progress);
    std::fclose(out);
    FreeMemory();
    throw;
  }
  SetConsole(nullptr);
  std::fclose(console);
  r.progress.assign(progress, progressSize);
  std::free(progress);
  r.bytes.resize(static_cast<size_t>(std::ftell(out)));
  std::rewind(out);
  EXPECT_EQ(std::fread(r.bytes.data(), 1, r.bytes.size(), out), r.bytes.size());
  std::fclose(out);
  EXPECT_EQ(in.Consumed(), static_cast<long>(stream.size()));
  FreeMemory();
  return r;
}

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(InverseTransform, RestoresTheBlocksWhoseOutputItIsGiven) {
  struct Case {
    const char* name;
    Bytes symbols;
    uint32_t primary;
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
    Restored r = DecodeStoredFile(EncodeBlocks({{c.symbols, c.primary}}), 1024);
    EXPECT_EQ(r.bytes, c.block);
    EXPECT_EQ(r.progress, "H");
  }
}

TEST(InverseTransform, EmptyStoredFileWritesAndPrintsNothing) {
  Restored r = DecodeStoredFile({0, 0, 0, 0}, 1024);
  EXPECT_TRUE(r.bytes.empty());
  EXPECT_TRUE(r.lengths.empty());
  EXPECT_EQ(r.progress, "");
}

TEST(InverseTransform, SeveralBlocksPrintOneCharacterEachAndStartTheDecoderOnce) {
  Restored r = DecodeStoredFile(
      EncodeBlocks({{Of("nnbaaa"), 2}, {Of("bdbcarraaaa"), 4}, {{7}, 0}}), 16);
  EXPECT_EQ(r.bytes, Of("bananaabracadabra\x07"));
  EXPECT_EQ(r.lengths, (std::vector<int32_t>{6, 11, 1}));
  EXPECT_EQ(r.progress, "HHH");
}

// Outputs no block can have: the walk comes back to the primary row early,
// the primary index is out of range, or the block is longer than the
// archive's block size.
TEST(InverseTransform, ImpossibleBlocksAreDamaged) {
  struct Case {
    const char* name;
    Block block;
    int32_t blockSize;
  } cases[] = {
      {"walk returns to the primary row", {Of("aaa"), 0}, 1024},
      {"cycle shorter than the block", {Of("abab"), 3}, 1024},
      {"primary index not below the length", {Of("ab"), 2}, 1024},
      {"longer than the block size", {Bytes(20, 'q'), 19}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(DecodeStoredFile(EncodeBlocks({c.block}), c.blockSize), Failure);
  }
}

}  // namespace
}  // namespace zelk
