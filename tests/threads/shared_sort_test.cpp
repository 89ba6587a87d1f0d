// Helpers sorting pieces of a block's bucket loop beside its own sorter, and
// then sharing its final scan and distances as its crew, give the block
// record that the sorter codes alone, whatever the block: deep groups that
// anchors finish, noise, long runs, and a periodic block that spends the
// work budget, so that the sort is abandoned by whoever runs out first and
// the block falls back. So does the sorter that codes the record while its
// crew scans, whether the record can begin early or only at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "coder/coded_stream.h"
#include "transform/shared_sort.h"
#include "transform/transform_worker.h"

namespace zelk::test {
namespace {

constexpr int32_t kBlock = 1 << 20;

std::vector<uint8_t> Words(uint32_t seed) {
  static const char* const kWords[] = {"block ", "sort ", "archive ", "the ", "of ",
                                       "range ", "coder\n", "distance ", "zelk "};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < kBlock) text += kWords[random() % 9];
  return {text.begin(), text.begin() + kBlock};
}

std::vector<uint8_t> Noise(uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(kBlock);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// The first `stretch` bytes over and over.
std::vector<uint8_t> Repeated(std::vector<uint8_t> bytes, size_t stretch) {
  for (size_t i = stretch; i < bytes.size(); i++) bytes[i] = bytes[i - stretch];
  return bytes;
}

// Runs of random length of four values: long stretches of the final scan
// are filled only as the scan goes.
std::vector<uint8_t> Runs(uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes;
  while (bytes.size() < kBlock) bytes.insert(bytes.end(), random() % 300 + 1, "acgt"[random() % 4]);
  bytes.resize(kBlock);
  return bytes;
}

// Words with a few pairs of bytes that occur nowhere else: the second byte
// of each pair occurs in the output only where the first byte's contexts
// sort. After 0x02, such a byte occurs early and no more; after 0xfe, its
// first position comes only at the end of the output.
std::vector<uint8_t> WithPairs(std::vector<uint8_t> bytes, uint8_t before) {
  for (size_t k = 0; k < 6; k++) {
    size_t at = (k * 2 + 1) * bytes.size() / 13;
    bytes[at] = before;
    bytes[at + 1] = static_cast<uint8_t>(0x80 + k % 3);
  }
  return bytes;
}

struct Shape {
  const char* name;
  std::vector<uint8_t> bytes;
};

// The block record, which holds the primary index, the symbol table and
// every distance; trailing, coded while the transform goes on.
std::vector<uint8_t> Coded(TransformWorker& worker, const std::vector<uint8_t>& bytes,
                           bool trailing = false) {
  std::memcpy(worker.sorter.memory.blockStart, bytes.data(), bytes.size());
  ResetModels(worker.coder);
  EncodedBytes out;
  auto n = static_cast<int32_t>(bytes.size());
  if (trailing) {
    TrailingRecord<RangeEncoder> record(worker.coder, out.encoder());
    int32_t primary = TransformBlock(worker.sorter, worker.coder, n, &record);
    record.Finish(n, primary);
  } else {
    EncodeBlock(worker.sorter, worker.coder, out.encoder(), n);
  }
  FlushCoder(out.coder());
  return out.Bytes();
}

std::vector<uint8_t> Alone(const std::vector<uint8_t>& bytes) {
  auto worker = NewTransformWorker(kBlock);
  return Coded(*worker, bytes);
}

// The helpers are waiting in Help before the block starts, so that its
// scans take a crew.
std::vector<uint8_t> WithHelpers(const std::vector<uint8_t>& bytes, int helperCount,
                                 bool trailing) {
  SharedSort helpers;
  auto owner = NewTransformWorker(kBlock);
  owner->sorter.helpers = &helpers;
  std::vector<std::unique_ptr<TransformWorker>> helperWorkers;
  std::vector<std::thread> threads;
  helpers.Expect();
  for (int i = 0; i < helperCount; i++) {
    helperWorkers.push_back(NewTransformWorker(kBlock));
    SortState& own = helperWorkers.back()->sorter.state;
    threads.emplace_back([&helpers, &own] { helpers.Help(own); });
  }
  while (helpers.Helping() < helperCount) std::this_thread::yield();
  std::vector<uint8_t> out = Coded(*owner, bytes, trailing);
  helpers.Sorted();
  helpers.InputsEnded();
  for (std::thread& thread : threads) thread.join();
  return out;
}

TEST(SharedSort, HelpersGiveTheTransformOfTheSorterAlone) {
  std::vector<Shape> shapes;
  shapes.push_back({"words", Words(1)});
  shapes.push_back({"noise", Noise(2)});
  shapes.push_back({"words repeated every 200 KiB", Repeated(Words(3), 200 << 10)});
  shapes.push_back({"a period of 100 random bytes", Repeated(Noise(4), 100)});
  shapes.push_back({"runs of a few values", Runs(5)});
  shapes.push_back({"words with bytes that occur early, once", WithPairs(Words(6), 0x02)});
  shapes.push_back({"words with bytes that occur only at the end", WithPairs(Words(7), 0xfe)});
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::vector<uint8_t> alone = Alone(shape.bytes);
    for (int helperCount : {1, 3}) {
      for (bool trailing : {false, true}) {
        SCOPED_TRACE(testing::Message() << helperCount << " helpers, trailing " << trailing);
        EXPECT_TRUE(WithHelpers(shape.bytes, helperCount, trailing) == alone);
      }
    }
  }
}

// Helpers waiting for a loop return when the run stops, and when the inputs
// have ended with no block expected.
TEST(SharedSort, WaitingHelpersReturnOnStopAndAtTheEnd) {
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop);
    SharedSort helpers;
    auto worker = NewTransformWorker(1 << 16);
    helpers.Expect();
    std::thread helper([&helpers, &worker] { helpers.Help(worker->sorter.state); });
    if (stop) {
      helpers.Stop();
    } else {
      helpers.InputsEnded();
      helpers.Sorted();
    }
    helper.join();
  }
}

}  // namespace
}  // namespace zelk::test
