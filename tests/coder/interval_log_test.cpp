#include "coder/interval_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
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
// hands out chunks until the block's turn comes (never: the log is drained
// once the steps are in), then the coder, alone or with further chunks, and
// the archives must be the same, whether the steps go into the log itself
// or through LocalLogs over it.
struct LogCase {
  const char* name;
  void (*shape)(std::vector<Step>&);
  int chunksBeforeTurn;  // -1: the turn never comes
  bool chunksInTurn;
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

// The owner of a log, as LogCase says; counts the chunks handed back, and
// how many the log held at most when it asked for room in its turn, past
// the first time.
struct LogOwner {
  RangeCoder& coder;
  int chunksBeforeTurn;
  bool chunksInTurn;
  std::vector<std::unique_ptr<LogChunk>> pool;
  size_t released = 0;
  size_t asksInTurn = 0;
  size_t mostHeldInTurn = 0;

  IntervalLog::Room Extend() {
    bool turn = chunksBeforeTurn >= 0 && static_cast<int>(pool.size()) >= chunksBeforeTurn;
    if (turn) {
      if (asksInTurn++ > 0) mostHeldInTurn = std::max(mostHeldInTurn, pool.size() - released);
      if (!chunksInTurn) return {&coder, nullptr};
    }
    pool.push_back(std::make_unique<LogChunk>());
    return {turn ? &coder : nullptr, pool.back().get()};
  }

  IntervalLog MakeLog() {
    return IntervalLog([this] { return Extend(); }, [this](LogChunk*) { released++; });
  }
};

class IntervalLogReplay : public ::testing::TestWithParam<LogCase> {};

// The steps through the log itself, or through LocalLogs over it, each for
// a stretch of steps as the distance coder uses them.
void CodeLogged(IntervalLog& log, const std::vector<Step>& steps, bool local) {
  if (!local) return CodeSteps(log, steps);
  constexpr size_t kStretch = 7777;
  for (size_t at = 0; at < steps.size(); at += kStretch) {
    std::vector<Step> stretch(steps.begin() + at,
                              steps.begin() + std::min(steps.size(), at + kStretch));
    LocalLog localLog(log);
    CodeSteps(localLog, stretch);
  }
}

TEST_P(IntervalLogReplay, CodesWhatTheCoderCodesStraight) {
  const LogCase& c = GetParam();
  std::vector<Step> steps = RandomSteps(99, 100000);
  c.shape(steps);

  EncodedBytes straight;
  CodeSteps(straight.encoder(), steps);
  FlushCoder(straight.coder());

  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "through local logs" : "through the log");
    EncodedBytes replayed;
    LogOwner owner{replayed.coder(), c.chunksBeforeTurn, c.chunksInTurn, {}};
    {
      IntervalLog log = owner.MakeLog();
      CodeLogged(log, steps, local);
      if (!log.coder()) log.Drain(replayed.coder());
      EXPECT_EQ(log.coder(), &replayed.coder());
    }
    FlushCoder(replayed.coder());
    EXPECT_EQ(replayed.Bytes(), straight.Bytes());
    EXPECT_EQ(owner.released, owner.pool.size());
    if (c.chunksBeforeTurn < 0) {
      EXPECT_GT(owner.pool.size(), 2u);  // the steps span chunks
    }
    // In its turn the log codes each chunk once it is full.
    if (c.chunksInTurn) {
      EXPECT_GT(owner.asksInTurn, 2u);
      EXPECT_LE(owner.mostHeldInTurn, 1u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntervalLogReplay,
    ::testing::Values(LogCase{"Mixed", Mixed, -1, false},
                      LogCase{"DecisionsOnly", DecisionsOnly, -1, false},
                      LogCase{"FrequenciesOnly", FrequenciesOnly, -1, false},
                      LogCase{"ExtremeDecisions", ExtremeDecisions, -1, false},
                      LogCase{"NarrowSymbols", NarrowSymbols, -1, false},
                      LogCase{"StraightAtOnce", Mixed, 0, false},
                      LogCase{"StraightAfterTwoChunks", Mixed, 2, false},
                      LogCase{"StraightAfterTwoChunksOfSymbols", FrequenciesOnly, 2, false},
                      LogCase{"TurnAtOnceWithChunks", Mixed, 0, true},
                      LogCase{"TurnAfterTwoChunksWithChunks", ExtremeDecisions, 2, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A log that codes straight and looks again goes back to logging when its
// owner answers with a chunk, to straight coding when it answers with the
// coder alone, and logs on without asking while it logs; the bytes stay
// those of the steps coded straight.
TEST(IntervalLogReplay, LookingAgainSwitchesBetweenStraightAndLogged) {
  std::vector<Step> steps = RandomSteps(7, 90000);
  EncodedBytes straight;
  CodeSteps(straight.encoder(), steps);
  FlushCoder(straight.coder());

  EncodedBytes replayed;
  LogOwner owner{replayed.coder(), 0, false, {}};
  {
    IntervalLog log = owner.MakeLog();
    auto part = [&steps](int k) {
      return std::vector<Step>(steps.begin() + k * 30000, steps.begin() + (k + 1) * 30000);
    };
    CodeSteps(log, part(0));
    ASSERT_EQ(log.coder(), &replayed.coder());
    EXPECT_EQ(log.LookAgain(), &replayed.coder());  // the owner has no chunk
    owner.chunksInTurn = true;
    EXPECT_EQ(log.LookAgain(), nullptr);
    size_t asks = owner.asksInTurn;
    EXPECT_EQ(log.LookAgain(), nullptr);
    EXPECT_EQ(owner.asksInTurn, asks);
    owner.chunksBeforeTurn = -1;  // the chunks stay logged
    CodeSteps(log, part(1));
    EXPECT_GE(owner.pool.size(), 2u);
    EXPECT_EQ(owner.released, 0u);
    owner.chunksBeforeTurn = 0;
    owner.chunksInTurn = false;
    CodeSteps(log, part(2));
    EXPECT_EQ(log.coder(), &replayed.coder());
  }
  FlushCoder(replayed.coder());
  EXPECT_EQ(replayed.Bytes(), straight.Bytes());
  EXPECT_EQ(owner.released, owner.pool.size());
}

// The replay's bytes reach the file by the time it returns, so a full disk
// shows in the file's error flag.
TEST(IntervalLogReplay, AFailedWriteShowsInTheFile) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  std::setvbuf(full, nullptr, _IONBF, 0);
  RangeCoder rc;
  SetCoderStream(rc, kPack, full);
  ResetCoder(rc);
  LogOwner owner{rc, -1, false, {}};
  {
    IntervalLog log = owner.MakeLog();
    CodeSteps(log, RandomSteps(5, 20000));
    log.Drain(rc);
  }
  EXPECT_TRUE(std::ferror(full));
  std::fclose(full);
}

}  // namespace
}  // namespace zelk
