#include "coder/distance_coder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>

#include <zelk.h>

#include "coder/block_record.h"
#include "coder/coded_stream.h"
#include "coder/interval_log.h"

namespace zelk {
namespace {

using Bytes = std::vector<uint8_t>;

using test::CodeStoredFile;
using test::TransformOutput;

// Fixed bytes catch a change made alike to encoder and decoder, which a round trip cannot see. The
// case without blocks holds just the end record and the flush.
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
  // Splits 0 and 6 leave one sink without symbols, and split 4 cuts the run 67 67 in two, so an
  // unfinished run must survive the handover.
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
    // A distance counts the positions from the run's end to the value's next one, leaving out
    // those where other values come next. For 65 at index 2, positions 3 and 4 lie before its
    // return at 5; 3 is taken by 67, which leaves 1. Index 3 stays -1 because its run goes on.
    EXPECT_EQ(distance, (std::vector<int32_t>{0, 2, 1, -1, 0, 0})) << "split at " << split;
    EXPECT_EQ(symbolBuffer, symbols);
  }
}

// Decoding the example's stream with exactly the listed values and contexts
// proves the order of the coded numbers: any other context would desync.
TEST(DistanceCoder, ExampleNumbersComeInTheirOrderAndContexts) {
  Bytes stream = {0x60, 0xd8, 0x75, 0x8b, 0xfe, 0x12, 0x7e, 0x8d, 0x70, 0x97, 0x17, 0xa4, 0x00};
  // In order: length 6; values 0 to 64 absent (a 0, then 64 further ones); 65, 66 and 67 first at
  // 0, 1 and 3, each plus one; 68 to 255 absent (a 0, then 187 further ones); five run distances,
  // each in the context of its symbol, with flag 1 for the run of two; primary index 2.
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
  // The end record is coded with fresh models, so its 0 decodes only after this reset.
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
  // Positions from 6 on lie past the block's end: these values do not come again, yet they keep
  // distinct places so that the list stays ordered.
  EXPECT_EQ(dc.lastPositions[66], 6);
  EXPECT_EQ(dc.lastPositions[67], 7);
  EXPECT_EQ(dc.lastPositions[65], 8);
  // DecodeSymbols stops before the primary index, which is still the next number in the stream.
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
      // The first length - 1 steps ask for indices 1 to length - 1 in turn, the later ones for
      // random indices: 255 and 345 steps at length 256. Index 0 is not asked for, and a length of
      // at least 2 keeps the modulus above zero.
      int32_t j = step < length - 1 ? step + 1 : 1 + static_cast<int32_t>(rng() % (length - 1));
      uint8_t a = bytewise[j];
      ASSERT_EQ(distance_coding::MoveToFront(chunked, length, a), j) << length;
      ASSERT_EQ(distance_coding::MoveToFrontBytewise(bytewise, length, a), j);
      ASSERT_TRUE(std::equal(chunked, chunked + length, bytewise)) << length << " " << j;
    }
  }
}

// A kind not listed here gives an empty sequence, which the caller must not get, as it takes a
// remainder by the size.
Bytes Generate(const std::string& kind, std::mt19937& rng) {
  Bytes b;
  if (kind == "one value") b.assign(5000, 42);
  if (kind == "single symbol") b.assign(1, 9);
  if (kind == "all values")
    for (int i = 0; i < 3000; i++) b.push_back(static_cast<uint8_t>(rng()));
  // The first 255 symbols are 0 to 254 once each, so 255 is surely the sole absent value: a
  // stretch of one at the very end of the table.
  if (kind == "only 255 absent")
    for (int i = 0; i < 3000; i++) b.push_back(static_cast<uint8_t>(i < 255 ? i : rng() % 255));
  if (kind == "only 0 absent")
    for (int i = 0; i < 3000; i++) b.push_back(static_cast<uint8_t>(1 + rng() % 255));
  if (kind == "long runs")
    while (b.size() < 20000) b.insert(b.end(), 1 + rng() % 2000, static_cast<uint8_t>(rng() % 4));
  // The symbols between two 200s stay below 150, so 200 comes back after gaps of 1, 2, 3 and so on
  // up to 598.
  if (kind == "gaps of every size")
    for (int gap = 1; gap < 600; gap++) {
      b.push_back(200);
      for (int i = 0; i < gap; i++) b.push_back(static_cast<uint8_t>(i % 150));
    }
  // Setting bit 31 keeps the argument from being zero, for which the builtin is undefined. Value 0
  // comes about half the time, 1 a quarter, and so on up to 31.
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
    // No ResetModels here, though this one object decodes two records and then skips two: the
    // record calls have to begin with fresh models themselves.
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
    // Together with the empty rest, this shows that the decoder took exactly the stream's bytes,
    // neither fewer nor more.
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

// A block's run ends are coded a stride at a time, straight into the coder
// from the first stride that finds the log in its turn. Whenever the turn
// comes, before the block, within one of its strides or never before the
// drain, the record's bytes are the straight coder's.
TEST(DistanceCoder, BlockRecordThroughALogIsTheStraightRecord) {
  std::mt19937 rng(11);
  // Long enough for three strides; runs and values of every length.
  Bytes symbols(static_cast<size_t>(2 * kStopStride + 12345));
  for (size_t i = 0; i < symbols.size();) {
    auto value = static_cast<uint8_t>(rng() % 7 == 0 ? rng() % 256 : rng() % 12);
    for (size_t run = 1 + rng() % 4; run > 0 && i < symbols.size(); run--) symbols[i++] = value;
  }
  auto n = static_cast<int32_t>(symbols.size());
  std::vector<int32_t> distance(symbols.size());
  Bytes symbolBuffer(symbols.size());
  DistanceCoder dc;
  auto prepare = [&] {
    StartBlock(dc, distance.data(), symbolBuffer.data(), n);
    SymbolSink sink(dc);
    for (uint8_t a : symbols) sink.AddSymbol(a);
  };

  test::EncodedBytes straight;
  prepare();
  EncodeBlockRecord(dc, straight.encoder(), n, 77);
  FlushCoder(straight.coder());
  Bytes expected = straight.Bytes();

  // The turn comes at the log's k-th request for room; -1: never. The record
  // takes about 70 chunks per stride.
  for (int turnAt : {0, 1, 40, 100, 180, -1}) {
    SCOPED_TRACE(turnAt);
    test::EncodedBytes logged;
    std::vector<std::unique_ptr<LogChunk>> chunks;
    int requests = 0;
    prepare();
    {
      IntervalLog log(
          [&]() -> IntervalLog::Room {
            if (turnAt >= 0 && requests++ >= turnAt) return {&logged.coder(), nullptr};
            chunks.push_back(std::make_unique<LogChunk>());
            return {nullptr, chunks.back().get()};
          },
          [](LogChunk*) {});
      EncodeBlockRecord(dc, log, n, 77);
      if (!log.coder()) log.Drain(logged.coder());
    }
    FlushCoder(logged.coder());
    EXPECT_EQ(logged.Bytes(), expected);
  }
}

// Streams the packer never writes, built from its own number coder: each
// must end in the damaged-archive failure, never a write past the block.
TEST(DistanceDecoder, CorruptStreamsAreRefused) {
  struct Number {
    uint32_t value;
    int context;
  };
  // Marks the values from first to 255 as absent: a 0 in the context of first, then the count of
  // further ones. For 2 that is 253.
  auto absentFrom = [](int first) {
    return std::vector<Number>{{0, first}, {static_cast<uint32_t>(255 - first), 0}};
  };
  struct Case {
    const char* name;
    std::vector<Number> numbers;
  };
  // The buffer holds 64 symbols, so length 65 is one too many. 1 << 29 needs 30 bits. A stretch
  // from value 0 with 300 further ones overruns the table, while 255 further ones fill it and
  // leave the list without a head.
  std::vector<Case> cases = {
      {"block longer than the buffer", {{65, 0}}},
      {"prefix past bit length 29", {{1u << 29, 0}}},
      {"absent stretch past 255", {{5, 0}, {0, 0}, {300, 0}}},
      {"no value present", {{5, 0}, {0, 0}, {255, 0}}},
  };
  // Value 0 starts at 0 and value 1 at 9 (10 less one), so the first run would end at 9 in a block
  // of 5.
  Case pastEnd{"run past the block end", {{5, 0}, {1, 0}, {10, 1}}};
  for (Number n : absentFrom(2)) pastEnd.numbers.push_back(n);
  cases.push_back(pastEnd);
  // Both values start at 0, so the first run would end where it begins and the decoder would make
  // no progress.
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
      // The same object encoded the numbers, so its models have moved and must go back to their
      // start.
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

// The numbers of a block's record as the decoder takes them, and what it
// rebuilds from them: made by the rule of the list, entry by entry after the
// groups of four, on random first positions (tied ones too, which only a
// damaged stream holds) and random distances.
struct RunsCase {
  std::vector<std::array<uint32_t, 3>> numbers;  // value, context, flag
  Bytes block;
  // Set when a run would not advance or would pass the block's end; numbers and block then stop
  // before that run.
  bool damaged = false;
};

RunsCase RandomRuns(std::mt19937& random, int32_t n, int present, int32_t spread) {
  RunsCase c;
  c.numbers.push_back({static_cast<uint32_t>(n), 0, 0});
  std::vector<int32_t> values(256);
  for (int v = 0; v < 256; v++) values[v] = v;
  std::shuffle(values.begin(), values.end(), random);
  std::vector<int32_t> next(256, -1);
  // One value starts the block; the others may tie.
  next[values[0]] = 0;
  // Positions run from 1 to spread, so the value at 0 is alone there and is the list's first head.
  for (int k = 1; k < present; k++) next[values[k]] = 1 + static_cast<int32_t>(random() % spread);
  std::vector<uint8_t> list;
  std::vector<int32_t> positions;  // next positions in list order
  for (int j = 0; j < 256; j++) {
    if (next[j] < 0) {
      int absent = 1;
      while (j + absent < 256 && next[j + absent] < 0) absent++;
      c.numbers.push_back({0, static_cast<uint32_t>(j), 0});
      c.numbers.push_back({static_cast<uint32_t>(absent - 1), 0, 0});
      j += absent - 1;
      continue;
    }
    c.numbers.push_back({static_cast<uint32_t>(next[j] + 1), static_cast<uint32_t>(j), 0});
    // Stops at an equal position, so tied values stay in ascending order of value.
    size_t k = list.size();
    while (k > 0 && positions[k - 1] > next[j]) k--;
    list.insert(list.begin() + static_cast<long>(k), static_cast<uint8_t>(j));
    positions.insert(positions.begin() + static_cast<long>(k), next[j]);
  }
  auto length = static_cast<int32_t>(list.size());
  for (int32_t i = 0; i < n;) {
    uint8_t a = list[0];
    // The head's run lasts until the next entry's position; a lone value fills the rest of the
    // block.
    int32_t end = length > 1 ? positions[1] : n;
    if (end <= i || end > n) {
      c.damaged = true;
      return c;
    }
    uint32_t flag = i + 1 < end ? 1 : 0;
    c.block.insert(c.block.end(), static_cast<size_t>(end - i), a);
    i = end;
    auto d = static_cast<int32_t>(random() % 4);
    c.numbers.push_back({static_cast<uint32_t>(d), a, flag});
    // Each entry passed takes up one position that the distance leaves out, so m moves on while
    // the entry there lies below base + m. With base 4 and entries at 2 and 3, both are passed (2
    // < 5, 3 < 6), m ends at 3 and the next position is 6. Groups of four test just their last
    // entry; with tied positions that can pass an entry the single step would stop at, so the
    // groups must come first.
    int32_t base = i + d;
    int32_t m = 1;
    while (m + 3 < length && positions[m + 3] < base + m + 3) m += 4;
    while (m < length && positions[m] < base + m) m++;
    list.erase(list.begin());
    positions.erase(positions.begin());
    // The head is already erased, hence m - 1. The new position lies strictly between its
    // neighbours, so a move adds no tie.
    list.insert(list.begin() + (m - 1), a);
    positions.insert(positions.begin() + (m - 1), base + m - 1);
  }
  return c;
}

// Differential: the decoder's list, its head moved in one step, must give
// what the rule gives, with short lists and long ones, when values pass few
// entries and many, and refuse the same streams.
TEST(DistanceDecoder, RunsFollowTheRuleOfTheList) {
  std::mt19937 random(15);
  struct Shape {
    int32_t n;
    int present;
    int32_t spread;  // first positions are at most this: small spreads tie
  } shapes[] = {{300, 1, 1},     {300, 2, 300},     {400, 9, 400},   {2000, 40, 2000},
                {4000, 256, 4000}, {3000, 256, 600}, {600, 30, 40},   {1000, 100, 120}};
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 20; round++) {
      SCOPED_TRACE(testing::Message() << shape.n << " symbols, " << shape.present
                                      << " values below " << shape.spread << ", round " << round);
      RunsCase c = RandomRuns(random, shape.n, shape.present, shape.spread);
      test::EncodedBytes out;
      DistanceCoder dc;
      ResetModels(dc);
      for (auto [value, context, flag] : c.numbers)
        EncodeValue(dc, out.encoder(), value, static_cast<int>(context), static_cast<int>(flag));
      FlushCoder(out.coder());
      Bytes stream = out.Bytes();
      for (bool skip : {false, true}) {
        test::DecodedBytes in(stream);
        ResetModels(dc);
        StartDecoder(in.coder());
        Bytes block(static_cast<size_t>(shape.n), 0xEE);
        auto decode = [&] {
          return skip ? SkipSymbols(dc, in.coder(), shape.n)
                      : DecodeSymbols(dc, in.coder(), block.data(), shape.n);
        };
        if (c.damaged) {
          EXPECT_THROW(decode(), Failure);
          continue;
        }
        ASSERT_EQ(decode(), shape.n);
        // A skip stores no symbols, so the returned length is all there is to compare.
        if (!skip) {
          ASSERT_EQ(block, c.block);
        }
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
  // 1 << 28 has bit length 29, and each listed state is half the sum of the one before and 29,
  // rounded down: (25 + 29) / 2 = 27 still passes, (27 + 29) / 2 = 28 does not. The encoder writes
  // the fifth number all the same; the decoder throws on it.
  for (int i = 0; i < 4; i++) EXPECT_EQ(DecodeValue(dc, rc, 0, 0), 1u << 28);
  EXPECT_THROW(DecodeValue(dc, rc, 0, 0), Failure);
}

}  // namespace
}  // namespace zelk
