/*
 * Supplies the end-to-end suites with test data and with a check that both sort routes agree.
 * Corpus compares the names in SHA256SUMS and the files on disk with kCorpusFiles, runs the build
 * script when some are missing, and checks again before it returns the folder. RealFilesMix joins
 * files from that folder, while ExpectBothRoutesAlike works on bytes already in memory.
 */
#include "end_to_end/corpus.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "end_to_end/run_zelk.h"
#include "transform/forward_transform.h"
#include "transform/transform_worker.h"

namespace zelk::test {

// RealFilesMix takes the first kRealCorpusFiles by index, so a generated file placed among them
// would change the mix.
const char* const kCorpusFiles[kCorpusFileCount] = {
    "linux-src.tar",     "perl-pod.txt",      "python-html.html",   "cc1plus.elf",
    "words.txt",         "cldr.xml",          "proj.sqlite",        "unihan.tsv",
    "syn-random.bin",    "syn-onebyte.bin",   "syn-period2.txt",    "syn-period1000.bin",
    "syn-fibonacci.txt", "syn-twice4m.bin",   "syn-dna.txt",        "syn-sparse.bin"};

namespace {

// A missing SHA256SUMS gives an empty set, which Complete then reports as incomplete.
std::set<std::string> ListedFiles(const std::string& corpus) {
  std::set<std::string> listed;
  std::ifstream sums(corpus + "/SHA256SUMS");
  for (std::string sum, name; sums >> sum >> name;) listed.insert(name);
  return listed;
}

// Goes by names alone: a file whose content differs from its checksum still counts as present.
bool Complete(const std::string& corpus) {
  std::set<std::string> listed = ListedFiles(corpus);
  for (const char* name : kCorpusFiles)
    if (!listed.count(name) || !std::filesystem::is_regular_file(corpus + "/" + name))
      return false;
  return true;
}

}  // namespace

// Builds what is missing; the lock keeps test processes that run side by
// side from building the same file at once. The script exits with 2 when a
// file differs from the reference checksums, which is no concern here.
std::string Corpus() {
  const std::string corpus = RequiredEnv("ZELK_CORPUS");
  if (Complete(corpus)) return corpus;
  // The lock file lives in this folder, so the folder must exist before flock opens it.
  std::filesystem::create_directories(corpus);
  std::string command = "flock '" + corpus + "/.build-lock' bash '" +
                        RequiredEnv("ZELK_MAKE_CORPUS") + "' '" + corpus + "' >/dev/null";
  int status = std::system(command.c_str());
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2))
    throw std::runtime_error("building the corpus failed: " + command);
  std::set<std::string> listed = ListedFiles(corpus);
  if (listed != std::set<std::string>(std::begin(kCorpusFiles), std::end(kCorpusFiles)))
    throw std::runtime_error("the corpus in " + corpus + " holds other files than this test knows");
  if (!Complete(corpus)) throw std::runtime_error("the corpus in " + corpus + " is incomplete");
  return corpus;
}

std::string RealFilesMix(const std::string& corpus, size_t bytes) {
  std::string mix;
  while (mix.size() < bytes)
    for (int i = 0; i < kRealCorpusFiles && mix.size() < bytes; i++)
      mix += ReadFile(corpus + "/" + kCorpusFiles[i]);
  // The last file went in whole. With real files of 100 bytes together and 250 wanted, two rounds
  // and 50 bytes of the third remain.
  mix.resize(bytes);
  return mix;
}

void ExpectBothRoutesAlike(const std::string& data, int32_t block) {
  std::unique_ptr<TransformWorker> worker = NewTransformWorker(block);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t at = 0; at < data.size(); at += static_cast<size_t>(block)) {
    // The last block may be short: 10 MiB at 4 MiB blocks gives 4, 4 and 2.
    int32_t n = static_cast<int32_t>(std::min<size_t>(block, data.size() - at));
    std::vector<uint8_t> symbols[2];
    int32_t primary[2];
    const SortRoute routes[2] = {SortRoute::kNeverFallback, SortRoute::kAlwaysFallback};
    for (int r = 0; r < 2; r++)
      primary[r] = TransformCopy(*worker, bytes + at, n, routes[r], symbols[r]);
    EXPECT_EQ(primary[0], primary[1]) << "block at " << at;
    EXPECT_TRUE(symbols[0] == symbols[1]) << "block at " << at;
  }
}

}  // namespace zelk::test
