// Helpers sorting pieces of a block's bucket loop beside its own sorter give
// the transform that the sorter gives alone, whatever the block: deep groups
// that anchors finish, noise, and a periodic block that spends the work
// budget, so that the sort is abandoned by whoever runs out first and the
// block falls back.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

struct Shape {
  const char* name;
  std::vector<uint8_t> bytes;
};

struct Transformed {
  int32_t primary;
  std::vector<uint8_t> symbols;
};

Transformed Alone(const std::vector<uint8_t>& bytes) {
  auto worker = NewTransformWorker(kBlock);
  Transformed out;
  out.primary = TransformCopy(*worker, bytes.data(), kBlock, SortRoute::kAuto, out.symbols);
  return out;
}

Transformed WithHelpers(const std::vector<uint8_t>& bytes, int helperCount) {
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
  Transformed out;
  out.primary = TransformCopy(*owner, bytes.data(), kBlock, SortRoute::kAuto, out.symbols);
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
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    Transformed alone = Alone(shape.bytes);
    for (int helperCount : {1, 3}) {
      SCOPED_TRACE(helperCount);
      Transformed shared = WithHelpers(shape.bytes, helperCount);
      EXPECT_EQ(shared.primary, alone.primary);
      EXPECT_TRUE(shared.symbols == alone.symbols);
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
