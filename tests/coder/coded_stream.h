// File-backed streams for coding tests: encode into bytes and decode from
// them, with the range coder bound as the driver binds it.
#ifndef ZELK_TESTS_CODER_CODED_STREAM_H
#define ZELK_TESTS_CODER_CODED_STREAM_H

#include <cstdio>
#include <vector>

#include "coder/range_coder.h"

namespace zelk::test {

class EncodedBytes {
 public:
  EncodedBytes() : file_(std::tmpfile()) {
    SetCoderStream(kPack, file_);
    ResetCoder();
  }
  ~EncodedBytes() { std::fclose(file_); }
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
};

class DecodedBytes {
 public:
  explicit DecodedBytes(const std::vector<uint8_t>& bytes) : file_(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::rewind(file_);
    SetCoderStream(kUnpack, file_);
    ResetCoder();
  }
  ~DecodedBytes() { std::fclose(file_); }
  std::FILE* file() const { return file_; }
  long Consumed() const { return std::ftell(file_); }

 private:
  std::FILE* file_;
};

}  // namespace zelk::test

#endif
