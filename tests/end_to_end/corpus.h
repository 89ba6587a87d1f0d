// The benchmark corpus for the end-to-end suites: found in ZELK_CORPUS, or
// built there by the project's script (ZELK_MAKE_CORPUS) when missing.
#ifndef ZELK_TESTS_END_TO_END_CORPUS_H
#define ZELK_TESTS_END_TO_END_CORPUS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelk::test {

// The files make-corpus.sh builds and lists in SHA256SUMS; the first
// kRealCorpusFiles are real data, the others (syn-*) generated.
constexpr int kCorpusFileCount = 16;
constexpr int kRealCorpusFiles = 8;
extern const char* const kCorpusFiles[kCorpusFileCount];

// The corpus folder, complete; throws when it cannot be built.
std::string Corpus();

// The real files one after another, over again until `bytes` are reached,
// cut there: the mix that bench/block_sizes.sh measures.
std::string RealFilesMix(const std::string& corpus, size_t bytes);

// Transforms every block of `block` bytes of data by both routes of the
// sort and expects the same output: an archive never depends on which of
// them ran.
void ExpectBothRoutesAlike(const std::string& data, int32_t block);

}  // namespace zelk::test

#endif
