// Times the stages of coding a block apart from the sort: the entropy coder
// (distance, number and range coder) packing and unpacking, the inverse
// transform, and the whole unpacking chain, on the corpus's 4 MiB blocks, and
// prints each stage's speed and its share of unpacking; and the serial stage
// of parallel packing, the replay of one block's logged coder intervals.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <zelk.h>

#include "coder/block_record.h"
#include "coder/coded_stream.h"
#include "coder/distance_coder.h"
#include "coder/interval_log.h"
#include "coder/range_coder.h"
#include "corpus_blocks.h"
#include "platform/working_memory.h"
#include "transform/inverse_transform.h"

namespace zelk::bench {
namespace {

constexpr int32_t kBlockSize = kDefaultBlockSize;

using test::TransformOutput;

// The coder intervals of a block record as a worker logs them.
struct LoggedBlock {
  std::vector<std::unique_ptr<LogChunk>> chunks;
  size_t intervals = 0;
  size_t words = 0;
};

// A file's blocks as the decoder meets them, where they lie in the file, the
// coded stream that packing them gives, and its first block's log.
struct PreparedFile {
  std::vector<TransformOutput> outputs;
  std::vector<const uint8_t*> bytes;
  std::vector<uint8_t> coded;
  LoggedBlock firstLog;
};

std::FILE* OpenSink() {
  std::FILE* sink = std::fopen("/dev/null", "wb");
  if (!sink) throw std::runtime_error("cannot open /dev/null");
  std::setvbuf(sink, nullptr, _IOFBF, 1 << 20);
  return sink;
}

// What packing codes a file with: the working memory, whose suffix array
// takes a block's per-position values and whose symbol buffer its symbols,
// the models, and the coder bound to the archive.
struct Packer {
  explicit Packer(std::FILE* archive) {
    InitMemory(memory, kBlockSize);
    SetCoderStream(coder, kPack, archive);
  }
  WorkingMemory memory;
  DistanceCoder models;
  RangeCoder coder;
};

void EncodeFile(const PreparedFile& file, Packer& packer) {
  ResetCoder(packer.coder);
  RangeEncoder out{packer.coder};
  test::EncodeStoredFile(packer.models, out, file.outputs, packer.memory.suffixArray,
                         packer.memory.symbolBuffer);
  FlushCoder(packer.coder);
}

// Logs the record of block b, then replays the log once into the packer's
// coder, which leaves every chunk with its length.
LoggedBlock LogBlock(const TransformOutput& b, Packer& packer) {
  LoggedBlock logged;
  int32_t n = static_cast<int32_t>(b.symbols.size());
  StartBlock(packer.models, packer.memory.suffixArray, packer.memory.symbolBuffer, n);
  {
    SymbolSink sink(packer.models);
    for (uint8_t a : b.symbols) sink.AddSymbol(a);
  }
  IntervalLog log(
      [&logged] {
        logged.chunks.push_back(std::make_unique<LogChunk>());
        return IntervalLog::Room{nullptr, logged.chunks.back().get()};
      },
      [](LogChunk*) {});
  EncodeBlockRecord(packer.models, log, n, b.primary);
  ResetCoder(packer.coder);
  log.Drain(packer.coder);
  for (const auto& chunk : logged.chunks) {
    logged.words += chunk->used;
    for (size_t i = 0; i < chunk->used; i += chunk->words[i] >= kLogFrequency ? 3 : 1)
      logged.intervals++;
  }
  return logged;
}

PreparedFile Prepare(const CorpusFile& file) {
  PreparedFile prepared;
  std::vector<int32_t> sa(kBlockSize);
  ForEachBlock(file, kBlockSize, [&](const uint8_t* t, int32_t n) {
    TransformOutput b{std::vector<uint8_t>(static_cast<size_t>(n)), 0};
    b.primary = OracleTransform(t, n, b.symbols.data(), sa.data());
    prepared.outputs.push_back(std::move(b));
    prepared.bytes.push_back(t);
  });
  std::FILE* stream = std::tmpfile();
  if (!stream) throw std::runtime_error("no temporary file");
  auto packer = std::make_unique<Packer>(stream);
  EncodeFile(prepared, *packer);
  prepared.coded.resize(static_cast<size_t>(std::ftell(stream)));
  std::rewind(stream);
  if (std::fread(prepared.coded.data(), 1, prepared.coded.size(), stream) != prepared.coded.size())
    throw std::runtime_error("cannot read the coded stream back");
  std::fclose(stream);
  if (!prepared.outputs.empty()) {
    // The bytes the first block's replay shifts out begin the coded stream.
    std::FILE* replayed = std::tmpfile();
    if (!replayed) throw std::runtime_error("no temporary file");
    SetCoderStream(packer->coder, kPack, replayed);
    prepared.firstLog = LogBlock(prepared.outputs[0], *packer);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(replayed)));
    std::rewind(replayed);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), replayed);
    std::fclose(replayed);
    if (got != bytes.size() || bytes.size() > prepared.coded.size() ||
        !std::equal(bytes.begin(), bytes.end(), prepared.coded.begin()))
      throw std::runtime_error("the replayed log differs from the coded stream");
  }
  return prepared;
}

// What unpacking decodes a file with, as the unpacking call has it: the
// coder bound to the coded stream as the archive, the working memory (the
// block, and the suffix array for the links), the models and the walk's
// tables.
struct Unpacker {
  explicit Unpacker(PreparedFile& file)
      : archive(fmemopen(file.coded.data(), file.coded.size(), "rb")) {
    if (!archive) throw std::runtime_error("fmemopen failed");
    SetCoderStream(coder, kUnpack, archive);
    InitMemory(memory, kBlockSize);
  }
  ~Unpacker() { std::fclose(archive); }
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  // Back to the stream's first record, with the coder's window emptied.
  void Restart() {
    std::rewind(archive);
    SetCoderStream(coder, kUnpack, archive);
    ResetCoder(coder);
    StartDecoder(coder);
  }

  std::FILE* archive;
  RangeCoder coder;
  WorkingMemory memory;
  DistanceCoder models;
  InverseTables tables;
};

void EntropyEncode(benchmark::State& state, PreparedFile& file) {
  std::FILE* sink = OpenSink();
  auto packer = std::make_unique<Packer>(sink);
  for (auto _ : state) EncodeFile(file, *packer);
  packer.reset();
  std::fclose(sink);
}

void EntropyDecode(benchmark::State& state, PreparedFile& file) {
  auto u = std::make_unique<Unpacker>(file);
  for (auto _ : state) {
    u->Restart();
    for (const TransformOutput& b : file.outputs) {
      int32_t p = -1;
      int32_t n = DecodeBlockRecord(u->models, u->coder, u->memory.blockStart, kBlockSize, &p);
      if (n != static_cast<int32_t>(b.symbols.size()) || p != b.primary) {
        state.SkipWithError("decoded block differs");
        break;
      }
    }
  }
}

void Inverse(benchmark::State& state, PreparedFile& file) {
  auto u = std::make_unique<Unpacker>(file);
  uint8_t* block = u->memory.blockStart;
  for (auto _ : state) {
    for (size_t i = 0; i < file.outputs.size(); i++) {
      const TransformOutput& b = file.outputs[i];
      int32_t n = static_cast<int32_t>(b.symbols.size());
      state.PauseTiming();
      std::memcpy(block, b.symbols.data(), b.symbols.size());
      state.ResumeTiming();
      InvertTransform(block, n, b.primary, u->memory.suffixArray, u->tables);
      if (std::memcmp(block, file.bytes[i], b.symbols.size()) != 0) {
        state.SkipWithError("restored block differs");
        break;
      }
    }
  }
}

// The serial stage of packing on several workers: the first block's logged
// intervals coded into the archive's coder.
void Replay(benchmark::State& state, PreparedFile& file) {
  std::FILE* sink = OpenSink();
  RangeCoder coder;
  SetCoderStream(coder, kPack, sink);
  for (auto _ : state) {
    ResetCoder(coder);
    for (const auto& chunk : file.firstLog.chunks) ReplayChunk(*chunk, coder);
  }
  std::fclose(sink);
}

// The unpacking chain of a stored file: every record decoded, restored and
// written.
void Unpack(benchmark::State& state, PreparedFile& file) {
  auto u = std::make_unique<Unpacker>(file);
  std::FILE* sink = OpenSink();
  uint8_t* block = u->memory.blockStart;
  for (auto _ : state) {
    u->Restart();
    int32_t p;
    for (int32_t n; (n = DecodeBlockRecord(u->models, u->coder, block, kBlockSize, &p)) > 0;) {
      InvertTransform(block, n, p, u->memory.suffixArray, u->tables);
      std::fwrite(block, 1, static_cast<size_t>(n), sink);
    }
  }
  std::fclose(sink);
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
                          {"Unpack", Unpack},
                          {"Replay", Replay}};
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
  std::printf("| file | entropy encode | entropy decode | inverse transform | unpacking |"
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
  std::printf("\nReplay of the first block's logged coder intervals into the archive's coder,"
              " medians of %d runs\n\n",
              StageRuns());
  std::printf("| file | block bytes | intervals | log bytes per block byte | ns per interval |"
              " replay MB/s of block |\n|---|--:|--:|--:|--:|--:|\n");
  for (size_t i = 0; i < files.size(); i++) {
    const PreparedFile& p = prepared[i];
    if (p.outputs.empty()) continue;
    double t = reporter.Median("Replay/" + files[i].name);
    size_t n = p.outputs[0].symbols.size();
    const LoggedBlock& log = p.firstLog;
    std::printf("| %s | %zu | %zu | %s | %s | %s |\n", files[i].name.c_str(), n, log.intervals,
                Quotient(2.0 * static_cast<double>(log.words), static_cast<double>(n), 2).c_str(),
                Quotient(t * 1e9, static_cast<double>(log.intervals), 2).c_str(),
                Speed(static_cast<double>(n) / 1e6, t).c_str());
  }
  benchmark::Shutdown();
  return 0;
}
