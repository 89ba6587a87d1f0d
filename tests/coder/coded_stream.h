// File-backed streams for coding tests: encode into bytes and decode from
// them, with a range coder bound as the driver binds it; and the coded
// stream of a stored file made straight from its blocks' transform outputs.
#ifndef ZELK_TESTS_CODER_CODED_STREAM_H
#define ZELK_TESTS_CODER_CODED_STREAM_H

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <vector>

#include "coder/block_record.h"
#include "coder/distance_coder.h"
#include "coder/range_coder.h"
#include "scratch_file.h"

namespace zelk::test {

class EncodedBytes {
 public:
  EncodedBytes() : file_(ScratchFile()) {
    SetCoderStream(coder_, kPack, file_);
    ResetCoder(coder_);
  }
  ~EncodedBytes() { std::fclose(file_); }
  EncodedBytes(const EncodedBytes&) = delete;
  EncodedBytes& operator=(const EncodedBytes&) = delete;

  RangeCoder& coder() { return coder_; }
  RangeEncoder& encoder() { return encoder_; }
  std::vector<uint8_t> Bytes() {
    std::fflush(file_);
    long size = std::ftell(file_);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    std::rewind(file_);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), file_);
    bytes.resize(got);
    return bytes;
  }

 private:
  std::FILE* file_;
  RangeCoder coder_;
  RangeEncoder encoder_{coder_};
};

// The decoder is not started: the tests call StartDecoder where a stream
// begins.
class DecodedBytes {
 public:
  explicit DecodedBytes(const std::vector<uint8_t>& bytes) : file_(ScratchFile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::rewind(file_);
    SetCoderStream(coder_, kUnpack, file_);
    ResetCoder(coder_);
  }
  ~DecodedBytes() { std::fclose(file_); }
  DecodedBytes(const DecodedBytes&) = delete;
  DecodedBytes& operator=(const DecodedBytes&) = delete;

  RangeCoder& coder() { return coder_; }
  // The bytes behind those that the decoder took, read through the coder's
  // window as the entry framing behind a stream is.
  std::vector<uint8_t> Rest() {
    std::vector<uint8_t> rest;
    for (int b; (b = TakeArchiveByte(coder_)) != EOF;) rest.push_back(static_cast<uint8_t>(b));
    return rest;
  }

 private:
  std::FILE* file_;
  RangeCoder coder_;
};

// A block's transform output: its symbols and primary index.
struct TransformOutput {
  std::vector<uint8_t> symbols;
  int32_t primary = -1;
  bool operator==(const TransformOutput& o) const {
    return primary == o.primary && symbols == o.symbols;
  }
};

inline std::ostream& operator<<(std::ostream& os, const TransformOutput& t) {
  os << "primary " << t.primary << ", symbols";
  size_t shown = std::min<size_t>(t.symbols.size(), 40);
  for (size_t i = 0; i < shown; i++) os << ' ' << int{t.symbols[i]};
  if (shown < t.symbols.size()) os << " ... (" << t.symbols.size() << ")";
  return os;
}

// Codes into out the records of a stored file whose blocks (none of them
// empty) have these outputs, then its end record. distance and symbolBuffer
// have room for the longest block.
inline void EncodeStoredFile(DistanceCoder& dc, RangeEncoder& out,
                             const std::vector<TransformOutput>& blocks, int32_t* distance,
                             uint8_t* symbolBuffer) {
  for (const TransformOutput& b : blocks) {
    int32_t n = static_cast<int32_t>(b.symbols.size());
    StartBlock(dc, distance, symbolBuffer, n);
    {
      SymbolSink sink(dc);
      for (uint8_t a : b.symbols) sink.AddSymbol(a);
    }
    EncodeBlockRecord(dc, out, n, b.primary);
  }
  EncodeBlockRecord(dc, out, 0, 0);
}

// The coded stream of such a stored file, as packing writes it: the records
// and the flush.
inline std::vector<uint8_t> CodeStoredFile(const std::vector<TransformOutput>& blocks) {
  size_t longest = 0;
  for (const TransformOutput& b : blocks) longest = std::max(longest, b.symbols.size());
  std::vector<int32_t> distance(longest);
  std::vector<uint8_t> symbolBuffer(longest);
  EncodedBytes out;
  DistanceCoder dc;
  EncodeStoredFile(dc, out.encoder(), blocks, distance.data(), symbolBuffer.data());
  FlushCoder(out.coder());
  return out.Bytes();
}

}  // namespace zelk::test

#endif
