// What the stage benchmarks work on: the corpus files cut into blocks of the
// default size, their transform outputs taken from libdivsufsort (the oracle,
// so the coder stages can be timed without the forward transform), and a
// reporter that keeps each benchmark's median wall time for the summary.
#ifndef ZELK_BENCH_CORPUS_BLOCKS_H
#define ZELK_BENCH_CORPUS_BLOCKS_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zelk::bench {

struct CorpusFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The files named in ZELK_CORPUS_FILES (default: every file of the corpus's
// SHA256SUMS) from the folder ZELK_CORPUS (default: the corpus folder the
// build was configured with, in the user's cache folder).
std::vector<CorpusFile> LoadCorpus();

// Calls visit(block, n) for each block of the file, blockSize bytes apart.
void ForEachBlock(const CorpusFile& file, int32_t blockSize,
                  const std::function<void(const uint8_t*, int32_t)>& visit);

// The block written backwards: libdivsufsort sorts its suffixes in the order
// of the block's contexts.
std::vector<uint8_t> Reversed(const uint8_t* t, int32_t n);

// The transform output of t[0..n) into symbols and its primary index, from
// libdivsufsort over the reversed block; sa is working space of n entries.
int32_t OracleTransform(const uint8_t* t, int32_t n, uint8_t* symbols, int32_t* sa);

// benchmark::Initialize with the runs of all benchmarks interleaved in random
// order, so that a busy machine slows the stages being compared alike and
// their ratios hold; --benchmark_enable_random_interleaving=false on the
// command line runs them one after the other.
void InitializeInterleaved(int* argc, char** argv);

// Timed runs per benchmark, from ZELK_STAGE_RUNS (default 5).
int StageRuns();

// Prints the usual console report and keeps, per benchmark name, the median
// of its runs' wall times in seconds.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter();
  void ReportRuns(const std::vector<Run>& runs) override;
  // 0 when the benchmark did not run.
  double Median(const std::string& name) const;

 private:
  std::map<std::string, std::vector<double>> seconds_;
};

// Summary cells: MB/s for mb megabytes in seconds, a quotient, a share in
// percent; "-" where a benchmark did not run (left out by a filter).
std::string Speed(double mb, double seconds);
std::string Quotient(double a, double b, int decimals);
std::string Percent(double part, double whole);

// Registers fn as NAME/FILE for every file, one iteration per run.
void RegisterPerFile(const std::string& name, const std::vector<CorpusFile>& files,
                     const std::function<void(benchmark::State&, const CorpusFile&)>& fn);

}  // namespace zelk::bench

#endif
