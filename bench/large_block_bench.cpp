// Times the sort of one large block on one thread: the real corpus files
// (every file but the syn-* ones) joined in the order of the corpus's
// SHA256SUMS into one block of at most 256 MiB, sorted by TransformBlock and
// by libdivsufsort over the same block written backwards. The runs of the two
// alternate, so a busy machine slows both alike; the medians and their ratio
// are printed, and zelk's output is checked against libdivsufsort's order.
// Run by bench/run.sh; ZELK_STAGE_RUNS sets the number of runs (default 5).
#include <divsufsort.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "corpus_blocks.h"
#include "transform/transform_worker.h"

namespace zelk::bench {
namespace {

constexpr int32_t kLargestBlock = 256 << 20;

std::vector<uint8_t> JoinedRealFiles() {
  std::vector<uint8_t> block;
  for (const CorpusFile& file : LoadCorpus()) {
    if (file.name.rfind("syn-", 0) == 0) continue;
    size_t room = kLargestBlock - block.size();
    block.insert(block.end(), file.bytes.begin(),
                 file.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, file.bytes.size())));
  }
  return block;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t k = v.size();
  return k % 2 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) / 2;
}

template <class Run>
double Seconds(Run run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Main() {
  std::vector<uint8_t> bytes = JoinedRealFiles();
  int32_t n = static_cast<int32_t>(bytes.size());
  if (n == 0) throw std::runtime_error("no real corpus files to join");
  std::vector<uint8_t> reversed = Reversed(bytes.data(), n);
  std::vector<int32_t> sa(static_cast<size_t>(n));
  std::unique_ptr<test::TransformWorker> worker = test::NewTransformWorker(kLargestBlock);
  worker->sorter.route = SortRoute::kAuto;

  std::vector<double> zelk, divsuf;
  int32_t primary = 0;
  for (int run = 0; run < StageRuns(); run++) {
    // The block buffer as the packing loop leaves it: the block copied in,
    // the symbol buffer zeroed.
    std::memcpy(worker->sorter.memory.blockStart, bytes.data(), static_cast<size_t>(n));
    std::memset(worker->sorter.memory.symbolBuffer, 0, static_cast<size_t>(n));
    zelk.push_back(Seconds([&] { primary = TransformBlock(worker->sorter, worker->coder, n); }));
    divsuf.push_back(Seconds([&] {
      if (divsufsort(reversed.data(), sa.data(), n) != 0) throw std::runtime_error("divsufsort failed");
    }));
  }

  // Suffix s of the reversed block is the context of position n - 1 - s.
  const uint8_t* symbols = worker->coder.symbolBuffer;
  for (int32_t row = 0; row < n; row++) {
    int32_t e = n - 1 - sa[row];
    bool last = e == n - 1;
    if ((last && row != primary) || symbols[row] != bytes[last ? 0 : e + 1])
      throw std::runtime_error("the transform differs from libdivsufsort's order");
  }

  double z = Median(zelk), d = Median(divsuf);
  std::printf("| block | bytes | zelk s | libdivsufsort s | zelk / libdivsufsort |\n");
  std::printf("|---|--:|--:|--:|--:|\n");
  std::printf("| real files joined | %d | %.3f | %.3f | %.3f |\n\n", n, z, d, z / d);
  std::printf("- one large block, one thread: the sort takes %.3f of libdivsufsort's time "
              "(medians of %zu alternating runs; target: at most 0.6)\n",
              z / d, zelk.size());
  return 0;
}

}  // namespace
}  // namespace zelk::bench

int main() {
  try {
    return zelk::bench::Main();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "large_block_bench: %s\n", e.what());
    return 1;
  }
}
