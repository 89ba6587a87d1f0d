// The forward transform the plain way, as the fuzz targets' reference: a
// suffix sort of the block written backwards. Built without the fuzzer's
// coverage instrumentation: the reference is not what is fuzzed, and traced
// it took most of each input's time.
#ifndef ZELK_FUZZ_PLAIN_TRANSFORM_H
#define ZELK_FUZZ_PLAIN_TRANSFORM_H

#include <cstdint>

#include "fuzz/sandbox.h"

namespace zelk::fuzz {

struct Transformed {
  Bytes symbols;
  int32_t primary = 0;
};

Transformed PlainTransform(const Bytes& t);

}  // namespace zelk::fuzz

#endif
