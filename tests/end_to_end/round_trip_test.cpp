// Files packed and unpacked by the real binary come back byte for byte, with
// one progress step per block on both sides.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>

#include "end_to_end/run_zelk.h"

namespace zelk::test {
namespace {

// Cases without a -b option rely on this size: it feeds BlockLine and the block count, so it has
// to equal the binary's own default.
constexpr uint32_t kDefault = 4 << 20;

// Generated data of the kinds real files have, the same on every machine
// (mt19937's raw output is fixed by the standard, its distributions are not).
class Draws {
 public:
  explicit Draws(uint32_t seed) : engine_(seed) {}
  uint32_t operator()() { return static_cast<uint32_t>(engine_()); }

 private:
  std::mt19937 engine_;
};

// Appends words until the size is reached, then cuts the last one short if need be. Taking the
// smaller of two draws makes "the", index 0 of 46, come up about 91 times in 2116 and "run", index
// 45, about once. Which draw is evaluated first is unspecified, but the minimum is the same either
// way, so the text is too.
std::string TextLike(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "the", "of", "and", "to", "in", "block", "sort", "is", "that", "for", "it", "archive",
      "with", "as", "was", "on", "context", "be", "at", "by", "this", "had", "not", "are",
      "but", "from", "or", "have", "an", "they", "which", "one", "you", "were", "her", "all",
      "symbol", "coder", "range", "distance", "file", "name", "order", "first", "last", "run"};
  constexpr uint32_t kCount = sizeof kWords / sizeof kWords[0];
  Draws random(seed);
  std::string text;
  while (text.size() < size) {
    // The smaller of two draws: common words far more often than rare ones.
    uint32_t word = std::min(random() % kCount, random() % kCount);
    text += kWords[word];
    uint32_t r = random() % 16;
    text += r == 0 ? ".\n" : r == 1 ? ", " : " ";
  }
  text.resize(size);
  return text;
}

// Fixed-size records: a counter, small numbers, a few flag values, zeros.
std::string BinaryLike(size_t size, uint32_t seed) {
  Draws random(seed);
  std::string data;
  for (uint32_t record = 0; data.size() < size; record++) {
    uint32_t small = random() % 300;
    // Braced initializers are evaluated left to right, so the draws land in the same fields with
    // every compiler. The ten listed bytes leave six zeros at the end of a record; a small of 299
    // is stored as 43, 1.
    uint8_t fields[16] = {static_cast<uint8_t>(record), static_cast<uint8_t>(record >> 8),
                          static_cast<uint8_t>(record >> 16), 0,
                          static_cast<uint8_t>(small), static_cast<uint8_t>(small >> 8),
                          static_cast<uint8_t>(1u << (random() % 4)), 0,
                          static_cast<uint8_t>(random()), static_cast<uint8_t>(random() % 8)};
    data.append(reinterpret_cast<const char*>(fields), sizeof fields);
  }
  data.resize(size);
  return data;
}

std::string RandomBytes(size_t size, uint32_t seed) {
  Draws random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// The period must not be zero: an empty unit would never make data grow.
std::string Periodic(size_t size, size_t period, uint32_t seed) {
  std::string unit = RandomBytes(period, seed);
  std::string data;
  while (data.size() < size) data += unit;
  data.resize(size);
  return data;
}

struct StoredFile {
  std::string name;
  std::optional<std::string> content;  // none: the file does not exist
};

// Sizes are picked to end in a partial block: 40003 bytes in blocks of 1024 make 40 blocks, the
// last holding 67 bytes.
std::vector<StoredFile> GeneratedKinds(size_t size) {
  return {{"text", TextLike(size, 1)},
          {"binary", BinaryLike(size, 2)},
          {"periodic", Periodic(size, 1000, 3)},
          {"random", RandomBytes(size, 4)}};
}

struct RoundTripCase {
  const char* label;
  const char* option;  // null: the default block size
  // Has to agree with option, because the expected block line and progress steps are computed from
  // this number alone.
  uint32_t blockSize;
  std::vector<StoredFile> files;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.label; }

// Stays above kCases, which copies it: within one source file such objects are initialized in the
// order of their definitions.
const std::string kLongName = std::string(99, 'p') + "/" + std::string(99, 'q') + "/" +
                              std::string(100, 'r');

const RoundTripCase kCases[] = {
    {"EmptyFile", nullptr, kDefault, {{"empty", ""}}},
    {"OneByte", nullptr, kDefault, {{"one", "x"}}},
    {"ExactlyOneBlock", "-b1k", 1024, {{"exact", TextLike(1024, 5)}}},
    {"OneBlockAndOneByte", "-b1k", 1024, {{"over", TextLike(1025, 6)}}},
    {"SeveralFilesWithAMissingOne", "-b1k", 1024,
     {{"first", TextLike(3000, 7)},
      {"missing", std::nullopt},
      {"empty", ""},
      {"last", BinaryLike(5000, 8)}}},
    {"DirectoryParts", "-b64k", 64 << 10,
     {{"d1/d2/f", TextLike(2000, 9)}, {"d1/g", RandomBytes(300, 10)}, {kLongName, "long"}}},
    {"GeneratedAt1k", "-b1k", 1024, GeneratedKinds(40000 + 3)},
    {"GeneratedAt64k", "-b64k", 64 << 10, GeneratedKinds(300000)},
    {"GeneratedAtDefault", nullptr, kDefault, GeneratedKinds(kDefault + 100001)},
};

std::string Repeated(const std::string& step, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; i++) s += step;
  return s;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// One loop writes the inputs and builds the arguments, both expected outputs and the expected
// tree, so all of them follow the order of c.files. Only then does the binary run, first in in/,
// then in out/.
TEST_P(RoundTrip, RestoresEveryFile) {
  const RoundTripCase& c = GetParam();
  ScratchDir dir;
  std::vector<std::string> packArgs{"e"};
  if (c.option) packArgs.push_back(c.option);
  // The archive lies beside in/ and out/, so the tree read from out/ holds nothing but restored
  // files.
  packArgs.push_back("../arch");
  std::string packed = std::string(kBanner) + BlockLine(c.blockSize);
  std::string unpacked = kBanner;
  Tree restored;
  int packStatus = 0;
  for (const StoredFile& f : c.files) {
    packArgs.push_back(f.name);
    // A missing file is still named on the command line. Packing reports it and ends with 254, yet
    // the archive must hold the other files and unpack with status 0.
    if (!f.content) {
      packed += "\nCan't open " + f.name;
      packStatus = 254;
      continue;
    }
    WriteFile(dir / ("in/" + f.name), *f.content);
    // Rounds up: with blocks of 1024, 1024 bytes give 1 step, 1025 give 2, and an empty file gives
    // none.
    size_t blocks = (f.content->size() + c.blockSize - 1) / c.blockSize;
    packed += "\n>" + f.name + ": " + Repeated("D\bW", blocks) + "\t#ms";
    unpacked += "\n>_" + f.name + ": " + Repeated("H", blocks) + "\t#ms";
    std::string path = "_" + f.name;
    restored[path] = *f.content;
    // Adds each parent directory under the key ReadTree uses: "_d1/d2/f" yields "_d1/" and
    // "_d1/d2/". Files sharing a parent just set the same key again.
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1))
      restored[path.substr(0, slash + 1)] = "";
  }
  // The child changes into these directories before it starts the binary, so both must exist;
  // nothing else creates out/.
  std::filesystem::create_directories(dir / "in");
  std::filesystem::create_directories(dir / "out");

  Outcome pack = RunZelk(dir / "in", packArgs);
  EXPECT_EQ(Masked(pack.output), packed + kTotalTime);
  ASSERT_EQ(pack.status, packStatus);
  Outcome unpack = RunZelk(dir / "out", {"d", "../arch"});
  EXPECT_EQ(Masked(unpack.output), unpacked + kTotalTime);
  EXPECT_EQ(unpack.status, 0);
  Tree out = ReadTree(dir / "out");
  // Equal sizes, together with every expected name being found below, rule out extra files.
  ASSERT_EQ(out.size(), restored.size());
  for (const auto& [name, content] : restored) {
    // Has to come before out[name], which would insert an empty string for an absent name and let
    // a missing empty file pass.
    ASSERT_TRUE(out.count(name)) << name << " was not restored";
    // Compared without printing: the contents run to megabytes.
    EXPECT_TRUE(out[name] == content) << name << " differs from what was packed";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace zelk::test
