#include "transform/inverse_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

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

// How a stored file is decoded: restored to a file, checked (DecodeBlock
// without a file), or skipped (SkipBlock).
enum class Decoding { kRestore, kCheck, kSkip };

// Decodes a stored file block by block as the unpacking loop does, keeping
// the progress characters it prints and whether the block area and the link
// array kept what they held.
struct Restored {
  Bytes bytes;
  std::vector<int32_t> lengths;
  std::string progress;
  bool workingMemoryUntouched = false;
};

constexpr uint8_t kUntouched = 0xA5;

bool Untouched(const uint8_t* bytes, size_t size) {
  return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == kUntouched; });
}

Restored DecodeStoredFile(const Bytes& stream, int32_t blockSize,
                          Decoding how = Decoding::kRestore) {
  test::DecodedBytes in(stream);
  InitMemory(kUnpack, in.file(), blockSize);
  auto* links = reinterpret_cast<uint8_t*>(workingMemory.suffixArray);
  size_t blockBytes = static_cast<size_t>(blockSize);
  std::memset(workingMemory.blockStart, kUntouched, blockBytes);
  std::memset(links, kUntouched, 4 * blockBytes);
  char* progress = nullptr;
  size_t progressSize = 0;
  std::FILE* console = open_memstream(&progress, &progressSize);
  SetConsole(console);
  std::FILE* file = std::tmpfile();
  std::FILE* out = how == Decoding::kRestore ? file : nullptr;
  Restored r;
  ResetCoder();
  try {
    auto next = [&] {
      return how == Decoding::kSkip ? SkipBlock() : DecodeBlock(workingMemory.blockStart, out);
    };
    for (int32_t n; (n = next()) > 0;) r.lengths.push_back(n);
  } catch (...) {
    SetConsole(nullptr);
    std::fclose(console);
    std::free(progress);
    std::fclose(file);
    FreeMemory();
    throw;
  }
  SetConsole(nullptr);
  std::fclose(console);
  r.progress.assign(progress, progressSize);
  std::free(progress);
  r.bytes.resize(static_cast<size_t>(std::ftell(file)));
  std::rewind(file);
  EXPECT_EQ(std::fread(r.bytes.data(), 1, r.bytes.size(), file), r.bytes.size());
  std::fclose(file);
  EXPECT_EQ(in.Consumed(), static_cast<long>(stream.size()));
  r.workingMemoryUntouched =
      Untouched(workingMemory.blockStart, blockBytes) && Untouched(links, 4 * blockBytes);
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

// Checking and skipping read the same bytes and find the same lengths but
// write nothing; skipping prints nothing and never writes the block area or
// the link array.
TEST(InverseTransform, CheckingAndSkippingFindTheLengthsAndWriteNothing) {
  Bytes stream = EncodeBlocks({{Of("nnbaaa"), 2}, {Of("bdbcarraaaa"), 4}, {{7}, 0}});
  Restored checked = DecodeStoredFile(stream, 16, Decoding::kCheck);
  EXPECT_EQ(checked.lengths, (std::vector<int32_t>{6, 11, 1}));
  EXPECT_TRUE(checked.bytes.empty());
  EXPECT_EQ(checked.progress, "HHH");

  Restored skipped = DecodeStoredFile(stream, 16, Decoding::kSkip);
  EXPECT_EQ(skipped.lengths, (std::vector<int32_t>{6, 11, 1}));
  EXPECT_TRUE(skipped.bytes.empty());
  EXPECT_EQ(skipped.progress, "");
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
    Block block;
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
    Bytes stream = EncodeBlocks({c.block});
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
