// Times the stages of coding a block apart from the sort: the entropy coder
// (distance, number and range coder) packing and unpacking, the inverse
// transform, and the whole unpacking chain, on the corpus's 4 MiB blocks, and
// prints each stage's speed and its share of unpacking.
#include <cstdio>
#include <cstring>
#include <vector>

#include <zelk.h>

#include "coder/distance_coder.h"
#include "coder/range_coder.h"
#include "corpus_blocks.h"
#include "driver/working_memory.h"
#include "transform/inverse_transform.h"

namespace zelk::bench {
namespace {

constexpr int32_t kBlockSize = kDefaultBlockSize;

struct OracleBlock {
  const uint8_t* bytes;
  std::vector<uint8_t> symbols;
  int32_t primary;
};

// A file's blocks as the decoder meets them, and the coded stream that
// packing them gives.
struct PreparedFile {
  std::vector<OracleBlock> blocks;
  std::vector<uint8_t> coded;
};

std::FILE* OpenSink() {
  std::FILE* sink = std::fopen("/dev/null", "wb");
  if (!sink) throw std::runtime_error("cannot open /dev/null");
  std::setvbuf(sink, nullptr, _IOFBF, 1 << 20);
  return sink;
}

void EncodeFile(const PreparedFile& file) {
  ResetCoder();
  int32_t* distance = workingMemory.suffixArray;
  for (const OracleBlock& b : file.blocks) {
    ResetModels();
    StartBlock(distance, static_cast<int32_t>(b.symbols.size()));
    {
      SymbolSink sink;
      for (uint8_t a : b.symbols) sink.AddSymbol(a);
    }
    FinishBlock();
    EncodeValue(static_cast<uint32_t>(b.primary), 0, 0);
  }
  ResetModels();
  StartBlock(distance, 0);
  FlushCoder();
}

PreparedFile Prepare(const CorpusFile& file) {
  PreparedFile prepared;
  std::vector<int32_t> sa(kBlockSize);
  ForEachBlock(file, kBlockSize, [&](const uint8_t* t, int32_t n) {
    OracleBlock b{t, std::vector<uint8_t>(static_cast<size_t>(n)), 0};
    b.primary = OracleTransform(t, n, b.symbols.data(), sa.data());
    prepared.blocks.push_back(std::move(b));
  });
  std::FILE* stream = std::tmpfile();
  if (!stream) throw std::runtime_error("no temporary file");
  InitMemory(kPack, stream, kBlockSize);
  EncodeFile(prepared);
  prepared.coded.resize(static_cast<size_t>(std::ftell(stream)));
  std::rewind(stream);
  if (std::fread(prepared.coded.data(), 1, prepared.coded.size(), stream) != prepared.coded.size())
    throw std::runtime_error("cannot read the coded stream back");
  std::fclose(stream);
  FreeMemory();
  return prepared;
}

// The coded stream as the archive that the decoder reads.
std::FILE* OpenCoded(PreparedFile& file) {
  std::FILE* stream = fmemopen(file.coded.data(), file.coded.size(), "rb");
  if (!stream) throw std::runtime_error("fmemopen failed");
  return stream;
}

void EntropyEncode(benchmark::State& state, PreparedFile& file) {
  std::FILE* sink = OpenSink();
  InitMemory(kPack, sink, kBlockSize);
  for (auto _ : state) EncodeFile(file);
  FreeMemory();
  std::fclose(sink);
}

void EntropyDecode(benchmark::State& state, PreparedFile& file) {
  std::FILE* stream = OpenCoded(file);
  InitMemory(kUnpack, stream, kBlockSize);
  uint8_t* block = workingMemory.blockStart;
  for (auto _ : state) {
    std::rewind(stream);
    ResetCoder();
    StartDecoder();
    for (const OracleBlock& b : file.blocks) {
      ResetModels();
      int32_t n = DecodeSymbols(block, kBlockSize);
      int32_t p = static_cast<int32_t>(DecodeValue(0, 0));
      if (n != static_cast<int32_t>(b.symbols.size()) || p != b.primary) {
        state.SkipWithError("decoded block differs");
        break;
      }
    }
  }
  FreeMemory();
  std::fclose(stream);
}

void Inverse(benchmark::State& state, PreparedFile& file) {
  InitMemory(kUnpack, nullptr, kBlockSize);
  uint8_t* block = workingMemory.blockStart;
  for (auto _ : state) {
    for (const OracleBlock& b : file.blocks) {
      int32_t n = static_cast<int32_t>(b.symbols.size());
      state.PauseTiming();
      std::memcpy(block, b.symbols.data(), b.symbols.size());
      state.ResumeTiming();
      InvertTransform(block, n, b.primary, workingMemory.suffixArray);
      if (std::memcmp(block, b.bytes, b.symbols.size()) != 0) {
        state.SkipWithError("restored block differs");
        break;
      }
    }
  }
  FreeMemory();
}

void Unpack(benchmark::State& state, PreparedFile& file) {
  std::FILE* stream = OpenCoded(file);
  std::FILE* sink = OpenSink();
  InitMemory(kUnpack, stream, kBlockSize);
  for (auto _ : state) {
    std::rewind(stream);
    ResetCoder();
    while (DecodeBlock(workingMemory.blockStart, sink) > 0) {
    }
  }
  FreeMemory();
  std::fclose(sink);
  std::fclose(stream);
}

}  // namespace
}  // namespace zelk::bench

int main(int argc, char** argv) {
  using namespace zelk::bench;
  InitializeInterleaved(&argc, argv);
  std::vector<CorpusFile> files = LoadCorpus();
  std::vector<PreparedFile> prepared;
  for (const CorpusFile& file : files) prepared.push_back(Prepare(file));
  struct Stage {
    const char* name;
    void (*run)(benchmark::State&, PreparedFile&);
  };
  const Stage stages[] = {{"EntropyEncode", EntropyEncode},
                          {"EntropyDecode", EntropyDecode},
                          {"InverseTransform", Inverse},
                          {"DecodeBlock", Unpack}};
  for (const Stage& stage : stages) {
    RegisterPerFile(stage.name, files, [&, run = stage.run](benchmark::State& state,
                                                            const CorpusFile& file) {
      run(state, prepared[static_cast<size_t>(&file - files.data())]);
    });
  }
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nStages at 4 MiB blocks, MB/s of input, medians of %d runs; shares of"
              " entropy decoding + inverse transform\n\n",
              StageRuns());
  std::printf("| file | entropy encode | entropy decode | inverse transform | DecodeBlock |"
              " decode share | inverse share |\n|---|--:|--:|--:|--:|--:|--:|\n");
  for (const CorpusFile& file : files) {
    double mb = static_cast<double>(file.bytes.size()) / 1e6;
    double t[4];
    for (int s = 0; s < 4; s++) t[s] = reporter.Median(std::string(stages[s].name) + "/" + file.name);
    bool both = t[1] > 0 && t[2] > 0;
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", file.name.c_str(), Speed(mb, t[0]).c_str(),
                Speed(mb, t[1]).c_str(), Speed(mb, t[2]).c_str(), Speed(mb, t[3]).c_str(),
                both ? Percent(t[1], t[1] + t[2]).c_str() : "-",
                both ? Percent(t[2], t[1] + t[2]).c_str() : "-");
  }
  benchmark::Shutdown();
  return 0;
}
