// Times the sort stage of packing (TransformBlock: everything EncodeBlock
// does before FinishBlock codes the block) against libdivsufsort sorting the
// same block written backwards, on the corpus's 4 MiB blocks, and the whole
// of EncodeBlock, so that the coding's share of packing is known too.
#include <divsufsort.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <zelk.h>

#include "coder/range_coder.h"
#include "corpus_blocks.h"
#include "transform/forward_transform.h"
#include "transform/transform_worker.h"

namespace zelk::bench {
namespace {

constexpr int32_t kBlockSize = kDefaultBlockSize;

// One packing worker; its coded stream goes to the null device: the sort and
// coding are timed, not the disk.
struct Packing {
  Packing() : worker(test::NewTransformWorker(kBlockSize)), sink(std::fopen("/dev/null", "wb")) {
    if (!sink) throw std::runtime_error("cannot open /dev/null");
    std::setvbuf(sink, nullptr, _IOFBF, 1 << 20);
    SetCoderStream(coder, kPack, sink);
    ResetCoder(coder);
  }
  ~Packing() { std::fclose(sink); }
  Packing(const Packing&) = delete;
  Packing& operator=(const Packing&) = delete;

  // Each block enters the block buffer as the packing loop reads it, with
  // the symbol buffer below the margin zeroed, as a new block finds it.
  void LoadBlock(benchmark::State& state, const uint8_t* t, int32_t n) {
    WorkingMemory& memory = worker->sorter.memory;
    state.PauseTiming();
    std::memset(memory.symbolBuffer, 0, static_cast<size_t>(kBlockSize));
    std::memcpy(memory.blockStart, t, static_cast<size_t>(n));
    state.ResumeTiming();
  }

  std::unique_ptr<test::TransformWorker> worker;
  std::FILE* sink;
  RangeCoder coder;
};

void Sort(benchmark::State& state, const CorpusFile& file) {
  Packing packing;
  test::TransformWorker& worker = *packing.worker;
  for (auto _ : state) {
    ForEachBlock(file, kBlockSize, [&](const uint8_t* t, int32_t n) {
      packing.LoadBlock(state, t, n);
      benchmark::DoNotOptimize(TransformBlock(worker.sorter, worker.coder, n));
    });
  }
}

void Encode(benchmark::State& state, const CorpusFile& file) {
  Packing packing;
  test::TransformWorker& worker = *packing.worker;
  RangeEncoder out{packing.coder};
  for (auto _ : state) {
    ForEachBlock(file, kBlockSize, [&](const uint8_t* t, int32_t n) {
      packing.LoadBlock(state, t, n);
      EncodeBlock(worker.sorter, worker.coder, out, n);
    });
  }
}

void Divsufsort(benchmark::State& state, const CorpusFile& file) {
  std::vector<std::vector<uint8_t>> reversed;
  ForEachBlock(file, kBlockSize,
               [&](const uint8_t* t, int32_t n) { reversed.push_back(Reversed(t, n)); });
  std::vector<int32_t> sa(kBlockSize);
  for (auto _ : state)
    for (const std::vector<uint8_t>& r : reversed)
      divsufsort(r.data(), sa.data(), static_cast<int32_t>(r.size()));
}

}  // namespace
}  // namespace zelk::bench

int main(int argc, char** argv) {
  using namespace zelk::bench;
  InitializeInterleaved(&argc, argv);
  std::vector<CorpusFile> files = LoadCorpus();
  RegisterPerFile("Sort", files, Sort);
  RegisterPerFile("Divsufsort", files, Divsufsort);
  RegisterPerFile("EncodeBlock", files, Encode);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nSort stage at 4 MiB blocks, MB/s of input, medians of %d runs\n\n",
              StageRuns());
  std::printf("| file | sort | libdivsufsort | sort time / libdivsufsort | EncodeBlock |"
              " coding share of EncodeBlock |\n|---|--:|--:|--:|--:|--:|\n");
  // All files, and the real ones (not named syn-*) that the targets speak of.
  double total[3] = {};
  double realTotal[3] = {};
  double bytes = 0;
  double realBytes = 0;
  auto row = [&](const std::string& name, double mb, const double t[3]) {
    std::printf("| %s | %s | %s | %s | %s | %s |\n", name.c_str(), Speed(mb, t[0]).c_str(),
                Speed(mb, t[1]).c_str(), Quotient(t[0], t[1], 2).c_str(), Speed(mb, t[2]).c_str(),
                Percent(t[2] - t[0], t[2]).c_str());
  };
  for (const CorpusFile& file : files) {
    double t[3] = {reporter.Median("Sort/" + file.name), reporter.Median("Divsufsort/" + file.name),
                   reporter.Median("EncodeBlock/" + file.name)};
    double mb = static_cast<double>(file.bytes.size()) / 1e6;
    bool real = file.name.rfind("syn-", 0) != 0;
    bytes += mb;
    if (real) realBytes += mb;
    for (int s = 0; s < 3; s++) {
      total[s] += t[s];
      if (real) realTotal[s] += t[s];
    }
    row(file.name, mb, t);
  }
  row("**real files**", realBytes, realTotal);
  row("**all**", bytes, total);
  benchmark::Shutdown();
  return 0;
}
