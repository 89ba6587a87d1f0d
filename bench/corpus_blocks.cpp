/*
 * Loads corpus files whole, cuts them into blocks, and carries each benchmark from registration to
 * its summary cell. ForEachBlock passes pointers into the loaded bytes, and OracleTransform sorts
 * such a block by way of Reversed. RegisterPerFile ties a benchmark to an element of the loaded
 * vector, so that vector must stay alive and unmoved until the run ends. MedianReporter gathers
 * times under the same NAME/FILE key, and the text helpers format what Median returns.
 */
#include "corpus_blocks.h"

#include <divsufsort.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace zelk::bench {
namespace {

// A variable that is set but empty counts as unset and gives the fallback.
std::string Env(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::vector<CorpusFile> LoadCorpus() {
  std::string dir = Env("ZELK_CORPUS", ZELK_CORPUS_DIR);
  std::vector<std::string> names;
  // Names split at white space, so a listed name cannot contain a space.
  std::istringstream listed(Env("ZELK_CORPUS_FILES", ""));
  for (std::string name; listed >> name;) names.push_back(name);
  if (names.empty()) {
    std::ifstream sums(dir + "/SHA256SUMS");
    if (!sums) throw std::runtime_error("no corpus in " + dir + " (run bench/run.sh)");
    // Each line holds a checksum and a name; the checksum is read only to step over it.
    for (std::string sum, name; sums >> sum >> name;) names.push_back(name);
  }
  std::vector<CorpusFile> files;
  for (const std::string& name : names) files.push_back({name, ReadFile(dir + "/" + name)});
  return files;
}

// The last block may be shorter: 10 bytes at blockSize 4 give blocks of 4, 4 and 2. An empty file
// gives no call. blockSize must be positive, since zero would never advance.
void ForEachBlock(const CorpusFile& file, int32_t blockSize,
                  const std::function<void(const uint8_t*, int32_t)>& visit) {
  size_t size = file.bytes.size();
  for (size_t at = 0; at < size; at += static_cast<size_t>(blockSize))
    visit(file.bytes.data() + at,
          static_cast<int32_t>(std::min(size - at, static_cast<size_t>(blockSize))));
}

std::vector<uint8_t> Reversed(const uint8_t* t, int32_t n) {
  return std::vector<uint8_t>(std::reverse_iterator<const uint8_t*>(t + n),
                              std::reverse_iterator<const uint8_t*>(t));
}

// Suffix s of the reversed block is the context of position n - 1 - s; the
// position that ends the block carries t[0] and marks the primary index.
int32_t OracleTransform(const uint8_t* t, int32_t n, uint8_t* symbols, int32_t* sa) {
  std::vector<uint8_t> reversed = Reversed(t, n);
  if (divsufsort(reversed.data(), sa, n) != 0) throw std::runtime_error("divsufsort failed");
  int32_t primary = 0;
  // For t = "ab" the reversed block is "ba" and sa is {1, 0}. Row 0 has e = 0 and takes t[1] =
  // 'b'; row 1 has e = 1 = n - 1, so it takes t[0] = 'a' and primary is 1.
  for (int32_t row = 0; row < n; row++) {
    int32_t e = n - 1 - sa[row];
    if (e == n - 1) {
      primary = row;
      symbols[row] = t[0];
    } else {
      symbols[row] = t[e + 1];
    }
  }
  return primary;
}

void InitializeInterleaved(int* argc, char** argv) {
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static std::vector<char*> args;
  args.assign(argv, argv + *argc);
  // Placed before the user's own arguments, so that a later flag on the command line overrides it.
  args.insert(args.begin() + 1, interleave);
  args.push_back(nullptr);
  int count = *argc + 1;
  benchmark::Initialize(&count, args.data());
}

// Text that is not a number reads as 0 and is raised to one run.
int StageRuns() { return std::max(1, std::atoi(Env("ZELK_STAGE_RUNS", "5").c_str())); }

// Colours only on a terminal: run.sh keeps the report as text.
MedianReporter::MedianReporter()
    : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

void MedianReporter::ReportRuns(const std::vector<Run>& runs) {
  // Aggregate rows, failed runs and runs without iterations are left out, as they would distort
  // the median.
  for (const Run& run : runs)
    if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
      seconds_[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                     static_cast<double>(run.iterations));
  ConsoleReporter::ReportRuns(runs);
}

double MedianReporter::Median(const std::string& name) const {
  auto found = seconds_.find(name);
  if (found == seconds_.end()) return 0;
  // Sorts a copy, which leaves the recorded times untouched. With four runs the result is the mean
  // of v[1] and v[2].
  std::vector<double> v = found->second;
  std::sort(v.begin(), v.end());
  size_t k = v.size();
  return k % 2 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) / 2;
}

std::string Quotient(double a, double b, int decimals) {
  // Written as a negation so that NaN gives "-" too.
  if (!(a > 0 && b > 0)) return "-";
  char cell[32];
  std::snprintf(cell, sizeof cell, "%.*f", decimals, a / b);
  return cell;
}

std::string Speed(double mb, double seconds) { return Quotient(mb, seconds, 1); }

std::string Percent(double part, double whole) {
  std::string q = Quotient(100 * part, whole, 0);
  return q == "-" ? q : q + "%";
}

void RegisterPerFile(const std::string& name, const std::vector<CorpusFile>& files,
                     const std::function<void(benchmark::State&, const CorpusFile&)>& fn) {
  // The lambda copies fn but refers to file, which is read only when the benchmark runs.
  for (const CorpusFile& file : files)
    benchmark::RegisterBenchmark((name + "/" + file.name).c_str(),
                                 [fn, &file](benchmark::State& state) { fn(state, file); })
        ->Iterations(1)
        ->Repetitions(StageRuns())
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace zelk::bench
