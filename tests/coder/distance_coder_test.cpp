#include "coder/distance_coder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <zelk.h>

#include "coder/block_record.h"
#include "coder/coded_stream.h"

namespace zelk {
namespace {

using Bytes = std::vector<uint8_t>;

using test::CodeStoredFile;
using test::TransformOutput;

TEST(DistanceCoder, VectorsOfTheFormat) {
  struct Case {
    std::vector<TransformOutput> blocks;
    Bytes stream;
  } cases[] = {
      {{{{65, 66, 65, 67, 67, 65}, 2}},
       {0x60, 0xd8, 0x75, 0x8b, 0xfe, 0x12, 0x7e, 0x8d, 0x70, 0x97, 0x17, 0xa4, 0x00}},
      {{{{97, 97, 97}, 0}}, {0x30, 0xd8, 0x91, 0x6c, 0x98, 0xd5, 0xee, 0x00, 0x00, 0x00}},
      {{}, {0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeStoredFile(c.blocks), c.stream);
}

// A sink keeps the coder's running state to itself and hands it back when it
// goes, so the symbols may reach the coder through any number of sinks.
TEST(DistanceCoder, RunEndDistancesOfTheExampleThroughAnySplitOfSinks) {
  Bytes symbols = {65, 66, 65, 67, 67, 65};
  for (size_t split = 0; split <= symbols.size(); split++) {
    std::vector<int32_t> distance(symbols.size());
    Bytes symbolBuffer(symbols.size());
    test::EncodedBytes out;
    DistanceCoder dc;
    ResetModels(dc);
    StartBlock(dc, distance.data(), symbolBuffer.data(), 6);
    {
      SymbolSink sink(dc);
      for (size_t i = 0; i < split; i++) sink.AddSymbol(symbols[i]);
    }
    {
      SymbolSink sink(dc);
      for (size_t i = split; i < symbols.size(); i++) sink.AddSymbol(symbols[i]);
    }
    FinishBlock(dc, out.encoder());
    EXPECT_EQ(distance, (std::vector<int32_t>{0, 2, 1, -1, 0, 0})) << "split at " << split;
    EXPECT_EQ(symbolBuffer, symbols);
  }
}

// Decoding the example's stream with exactly the listed values and contexts
// proves the order of the coded numbers: any other context would desync.
TEST(DistanceCoder, ExampleNumbersComeInTheirOrderAndContexts) {
  Bytes stream = {0x60, 0xd8, 0x75, 0x8b, 0xfe, 0x12, 0x7e, 0x8d, 0x70, 0x97, 0x17, 0xa4, 0x00};
  struct Number {
    uint32_t value;
    int context, flag;
  } numbers[] = {{6, 0, 0},   {0, 0, 0},   {64, 0, 0}, {1, 65, 0}, {2, 66, 0},
                 {4, 67, 0},  {0, 68, 0},  {187, 0, 0}, {0, 65, 0}, {2, 66, 0},
                 {1, 65, 0},  {0, 67, 1},  {0, 65, 0},  {2, 0, 0}};
  test::DecodedBytes in(stream);
  RangeCoder& rc = in.coder();
  DistanceCoder dc;
  ResetModels(dc);
  StartDecoder(rc);
  for (const Number& n : numbers) EXPECT_EQ(DecodeValue(dc, rc, n.context, n.flag), n.value);
  ResetModels(dc);
  EXPECT_EQ(DecodeValue(dc, rc, 0, 0), 0u);
  EXPECT_TRUE(in.Rest().empty());
}

TEST(DistanceDecoder, ExampleEndsWithTheListOrderedByNextPosition) {
  Bytes stream = {0x60, 0xd8, 0x75, 0x8b, 0xfe, 0x12, 0x7e, 0x8d, 0x70, 0x97, 0x17, 0xa4, 0x00};
  test::DecodedBytes in(stream);
  Bytes block(16);
  RangeCoder& rc = in.coder();
  DistanceCoder dc;
  ResetModels(dc);
  StartDecoder(rc);
  ASSERT_EQ(DecodeSymbols(dc, rc, block.data(), 16), 6);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 6), (Bytes{65, 66, 65, 67, 67, 65}));
  // After the last run: 66 next at 6, 67 at 7, 65 at 8.
  EXPECT_EQ(Bytes(dc.recencyList, dc.recencyList + 3), (Bytes{66, 67, 65}));
  EXPECT_EQ(dc.lastPositions[66], 6);
  EXPECT_EQ(dc.lastPositions[67], 7);
  EXPECT_EQ(dc.lastPositions[65], 8);
  EXPECT_EQ(DecodeValue(dc, rc, 0, 0), 2u);
}

// The chunked search against the plain one, on lists of every length and
// values found at every index, the last entries and chunk edges included.
TEST(DistanceCoder, MoveToFrontAgreesWithTheBytewiseForm) {
  std::mt19937 rng(7);
  for (int32_t length = 2; length <= 256; length++) {
    uint8_t chunked[256];
    uint8_t bytewise[256];
    for (int32_t k = 0; k < 256; k++) chunked[k] = static_cast<uint8_t>(k);
    std::shuffle(chunked, chunked + 256, rng);
    std::copy(chunked, chunked + 256, bytewise);
    for (int step = 0; step < 600; step++) {
      int32_t j = step < length - 1 ? step + 1 : 1 + static_cast<int32_t>(rng() % (length - 1));
      uint8_t a = bytewise[j];
      ASSERT_EQ(distance_coding::MoveToFront(chunked, length, a), j) << length;
      ASSERT_EQ(distance_coding::MoveToFrontBytewise(bytewise, length, a), j);
      ASSERT_TRUE(std::equal(chunked, chunked + length, bytewise)) << length << " " << j;
    }
  }
}

Bytes Generate(const std::string& kind, std::mt19937& rng) {
  Bytes b;
  if (kind == "one value") b.assign(5000, 42);
  if (kind == "single symbol") b.assign(1, 9);
  if (kind == "all values")
    for (int i = 0; i < 3000; i++) b.push_back(static_cast<uint8_t>(rng()));
  if (kind == "only 255 absent")
    for (int i = 0; i < 3000; i++) b.push_back(static_cast<uint8_t>(i < 255 ? i : rng() % 255));
  if (kind == "only 0 absent")
    for (int i = 0; i < 3000; i++) b.push_back(static_cast<uint8_t>(1 + rng() % 255));
  if (kind == "long runs")
    while (b.size() < 20000) b.insert(b.end(), 1 + rng() % 2000, static_cast<uint8_t>(rng() % 4));
  if (kind == "gaps of every size")
    for (int gap = 1; gap < 600; gap++) {
      b.push_back(200);
      for (int i = 0; i < gap; i++) b.push_back(static_cast<uint8_t>(i % 150));
    }
  if (kind == "skewed")
    for (int i = 0; i < 20000; i++) b.push_back(static_cast<uint8_t>(__builtin_ctz(static_cast<uint32_t>(rng()) | 1u << 31)));
  return b;
}

TEST(DistanceCoder, GeneratedSymbolSequencesRoundTrip) {
  std::mt19937 rng(3);
  for (const char* kind : {"one value", "single symbol", "all values", "only 255 absent",
                           "only 0 absent", "long runs", "gaps of every size", "skewed"}) {
    SCOPED_TRACE(kind);
    Bytes symbols = Generate(kind, rng);
    auto primary = static_cast<int32_t>(rng() % symbols.size());
    Bytes stream = CodeStoredFile({{symbols, primary}});
    test::DecodedBytes in(stream);
    RangeCoder& rc = in.coder();
    DistanceCoder dc;
    Bytes block(symbols.size());
    auto length = static_cast<int32_t>(block.size());
    int32_t decodedPrimary = -1;
    StartDecoder(rc);
    ASSERT_EQ(DecodeBlockRecord(dc, rc, block.data(), length, &decodedPrimary), length);
    EXPECT_EQ(block, symbols);
    EXPECT_EQ(decodedPrimary, primary);
    EXPECT_EQ(DecodeBlockRecord(dc, rc, block.data(), length, &decodedPrimary), 0);
    EXPECT_TRUE(in.Rest().empty());
    EXPECT_FALSE(ReadPastEnd(rc));

    // Skipping takes the same numbers out of the stream, stores none.
    test::DecodedBytes again(stream);
    RangeCoder& skipping = again.coder();
    StartDecoder(skipping);
    int32_t skippedPrimary = -1;
    ASSERT_EQ(DecodeBlockRecord(dc, skipping, nullptr, length, &skippedPrimary), length);
    EXPECT_EQ(skippedPrimary, primary);
    EXPECT_EQ(DecodeBlockRecord(dc, skipping, nullptr, length, &skippedPrimary), 0);
    EXPECT_TRUE(again.Rest().empty());
  }
}

// Streams the packer never writes, built from its own number coder: each
// must end in the damaged-archive failure, never a write past the block.
TEST(DistanceDecoder, CorruptStreamsAreRefused) {
  struct Number {
    uint32_t value;
    int context;
  };
  auto absentFrom = [](int first) {
    return std::vector<Number>{{0, first}, {static_cast<uint32_t>(255 - first), 0}};
  };
  struct Case {
    const char* name;
    std::vector<Number> numbers;
  };
  std::vector<Case> cases = {
      {"block longer than the buffer", {{65, 0}}},
      {"prefix past bit length 29", {{1u << 29, 0}}},
      {"absent stretch past 255", {{5, 0}, {0, 0}, {300, 0}}},
      {"no value present", {{5, 0}, {0, 0}, {255, 0}}},
  };
  Case pastEnd{"run past the block end", {{5, 0}, {1, 0}, {10, 1}}};
  for (Number n : absentFrom(2)) pastEnd.numbers.push_back(n);
  cases.push_back(pastEnd);
  Case stuck{"run that does not advance", {{5, 0}, {1, 0}, {1, 1}}};
  for (Number n : absentFrom(2)) stuck.numbers.push_back(n);
  cases.push_back(stuck);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::EncodedBytes out;
    DistanceCoder dc;
    ResetModels(dc);
    for (Number n : c.numbers) EncodeValue(dc, out.encoder(), n.value, n.context, 0);
    FlushCoder(out.coder());
    Bytes stream = out.Bytes();
    Bytes block(64, 0xEE);
    for (bool skip : {false, true}) {
      SCOPED_TRACE(skip ? "skipping" : "decoding");
      test::DecodedBytes in(stream);
      ResetModels(dc);
      StartDecoder(in.coder());
      try {
        if (skip)
          SkipSymbols(dc, in.coder(), 64);
        else
          DecodeSymbols(dc, in.coder(), block.data(), 64);
        ADD_FAILURE() << "decoded";
      } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), FailureKind::kDamagedArchive);
        EXPECT_STREQ(f.what(), "\nDamaged archive");
        EXPECT_EQ(f.status(), kStatusFatal);
      }
    }
  }
}

TEST(DistanceDecoder, LengthStatePast27IsRefused) {
  test::EncodedBytes out;
  DistanceCoder dc;
  ResetModels(dc);
  // The length states after each: 14 21 25 27 28.
  for (int i = 0; i < 5; i++) EncodeValue(dc, out.encoder(), 1u << 28, 0, 0);
  FlushCoder(out.coder());
  Bytes stream = out.Bytes();
  test::DecodedBytes in(stream);
  RangeCoder& rc = in.coder();
  ResetModels(dc);
  StartDecoder(rc);
  for (int i = 0; i < 4; i++) EXPECT_EQ(DecodeValue(dc, rc, 0, 0), 1u << 28);
  EXPECT_THROW(DecodeValue(dc, rc, 0, 0), Failure);
}

}  // namespace
}  // namespace zelk
