#include "coder/interval_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "coder/coded_steps.h"
#include "coder/coded_stream.h"

namespace zelk {
namespace {

using test::CodeSteps;
using test::EncodedBytes;
using test::RandomSteps;
using test::Step;

// Each case codes the same steps straight and through a log whose owner
// hands out chunks until the coder takes over (never: the log is drained
// once the steps are in), and the archives must be the same.
struct LogCase {
  const char* name;
  void (*shape)(std::vector<Step>&);
  int chunksBeforeCoder;  // -1: all logged
};

void Mixed(std::vector<Step>&) {}
void DecisionsOnly(std::vector<Step>& steps) {
  for (Step& s : steps) s.frequency = false;
}
// Three words each: the last one of a chunk does not fit in it.
void FrequenciesOnly(std::vector<Step>& steps) {
  for (Step& s : steps) s.frequency = true;
}
// The most and least probable outcomes: several bytes and cuts per interval.
void ExtremeDecisions(std::vector<Step>& steps) {
  for (Step& s : steps) s.p = s.p % 2 ? 1 : 4095;
}
// Symbols of count 1 in tables of total near 8000, between extreme decisions.
void NarrowSymbols(std::vector<Step>& steps) {
  ExtremeDecisions(steps);
  for (Step& s : steps) {
    for (int c = 1; c <= kFrequencySymbols; c++)
      s.ends[c] = static_cast<uint16_t>(c == s.symbol ? s.ends[c - 1] + 1 : s.ends[c - 1] + 1142);
  }
}

class IntervalLogReplay : public ::testing::TestWithParam<LogCase> {};

TEST_P(IntervalLogReplay, CodesWhatTheCoderCodesStraight) {
  const LogCase& c = GetParam();
  std::vector<Step> steps = RandomSteps(99, 100000);
  c.shape(steps);

  EncodedBytes straight;
  CodeSteps(straight.encoder(), steps);
  FlushCoder(straight.coder());

  EncodedBytes replayed;
  std::vector<std::unique_ptr<LogChunk>> pool;
  size_t released = 0;
  {
    IntervalLog log(
        [&]() -> IntervalLog::Room {
          if (static_cast<int>(pool.size()) == c.chunksBeforeCoder) return {&replayed.coder(), nullptr};
          pool.push_back(std::make_unique<LogChunk>());
          return {nullptr, pool.back().get()};
        },
        [&](LogChunk*) { released++; });
    CodeSteps(log, steps);
    if (c.chunksBeforeCoder < 0) {
      EXPECT_EQ(log.coder(), nullptr);
      log.Drain(replayed.coder());
    }
    EXPECT_EQ(log.coder(), &replayed.coder());
  }
  FlushCoder(replayed.coder());
  EXPECT_EQ(replayed.Bytes(), straight.Bytes());
  EXPECT_EQ(released, pool.size());
  if (c.chunksBeforeCoder < 0) {
    EXPECT_GT(pool.size(), 2u);  // the steps span chunks
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntervalLogReplay,
    ::testing::Values(LogCase{"Mixed", Mixed, -1}, LogCase{"DecisionsOnly", DecisionsOnly, -1},
                      LogCase{"FrequenciesOnly", FrequenciesOnly, -1},
                      LogCase{"ExtremeDecisions", ExtremeDecisions, -1},
                      LogCase{"NarrowSymbols", NarrowSymbols, -1},
                      LogCase{"CoderAtOnce", Mixed, 0},
                      LogCase{"CoderAfterTwoChunks", Mixed, 2},
                      LogCase{"CoderAfterTwoChunksOfSymbols", FrequenciesOnly, 2}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The replay's bytes reach the file by the time it returns, so a full disk
// shows in the file's error flag.
TEST(IntervalLogReplay, AFailedWriteShowsInTheFile) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  std::setvbuf(full, nullptr, _IONBF, 0);
  std::vector<Step> steps = RandomSteps(5, 20000);
  std::vector<std::unique_ptr<LogChunk>> pool;
  RangeCoder rc;
  SetCoderStream(rc, kPack, full);
  ResetCoder(rc);
  {
    IntervalLog log(
        [&]() -> IntervalLog::Room {
          pool.push_back(std::make_unique<LogChunk>());
          return {nullptr, pool.back().get()};
        },
        [](LogChunk*) {});
    CodeSteps(log, steps);
    log.Drain(rc);
  }
  EXPECT_TRUE(std::ferror(full));
  std::fclose(full);
}

}  // namespace
}  // namespace zelk
