// Distances worked out in chunks code the same block record as the symbol
// sink's one pass, whatever the chunks and the symbols: values that never
// come back, values first met in a late chunk, runs across chunk ends, one
// value only.
#include "coder/distance_chunks.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "coder/coded_stream.h"
#include "coder/distance_coder.h"

namespace zelk {
namespace {

using Bytes = std::vector<uint8_t>;

// The block record's distances and symbol table, coded from the state that
// StartBlock and then `emit` leave.
template <typename Emit>
Bytes Coded(Bytes symbols, Emit emit) {
  auto n = static_cast<int32_t>(symbols.size());
  std::vector<int32_t> distance(symbols.size());
  DistanceCoder dc;
  ResetModels(dc);
  StartBlock(dc, distance.data(), symbols.data(), n);
  emit(dc, n);
  test::EncodedBytes out;
  FinishBlock(dc, out.encoder());
  FlushCoder(out.coder());
  return out.Bytes();
}

void OnePass(DistanceCoder& dc, int32_t n) {
  SymbolSink sink(dc);
  for (int32_t i = 0; i < n; i++) sink.AddSymbol(dc.symbolBuffer[i]);
}

// Cut where `cuts` says, the chunks done last to first.
auto InChunks(std::vector<int32_t> cuts) {
  return [cuts](DistanceCoder& dc, int32_t n) {
    std::vector<DistanceChunk> chunks(cuts.size() + 1);
    for (size_t k = 0; k < chunks.size(); k++) {
      chunks[k].first = k == 0 ? 0 : cuts[k - 1];
      chunks[k].end = k == cuts.size() ? n : cuts[k];
      LastInChunk(dc.symbolBuffer, chunks[k]);
    }
    auto count = static_cast<int32_t>(chunks.size());
    ChunkStarts(chunks.data(), count);
    for (size_t k = chunks.size(); k-- > 0;) DistancesInChunk(dc, chunks[k]);
    StoreCarried(dc, chunks.data(), count);
  };
}

Bytes Random(size_t n, uint32_t values, uint32_t seed, double runs) {
  std::mt19937 random(seed);
  std::bernoulli_distribution repeat(runs);
  Bytes bytes(n);
  for (size_t i = 0; i < n; i++)
    bytes[i] = i > 0 && repeat(random) ? bytes[i - 1] : static_cast<uint8_t>(random() % values);
  return bytes;
}

TEST(DistanceChunks, CodeTheBlockRecordOfTheSink) {
  struct Case {
    const char* name;
    Bytes symbols;
  };
  std::vector<Case> cases = {
      {"256 values, few runs", Random(20000, 256, 1, 0.1)},
      {"5 values, long runs", Random(20000, 5, 2, 0.9)},
      {"one value", Bytes(5000, 7)},
      {"two values", Random(3000, 2, 3, 0.5)},
  };
  // A value met only at the end, and one only at the start.
  Bytes late = Random(20000, 200, 4, 0.3);
  late.back() = 250;
  late.front() = 251;
  cases.push_back({"values at the ends only", late});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = static_cast<int32_t>(c.symbols.size());
    Bytes expected = Coded(c.symbols, OnePass);
    std::vector<std::vector<int32_t>> splits = {
        {}, {1}, {n - 1}, {n / 2}, {1, 2, 3}, {n / 7, 2 * n / 7, 3 * n / 7, 5 * n / 7, n - 2}};
    std::vector<int32_t> many;
    for (int32_t k = 1; k < 16; k++) many.push_back(n * k / 16);
    splits.push_back(many);
    for (const auto& cuts : splits) {
      SCOPED_TRACE(testing::PrintToString(cuts));
      EXPECT_EQ(Coded(c.symbols, InChunks(cuts)), expected);
    }
  }
}

}  // namespace
}  // namespace zelk
