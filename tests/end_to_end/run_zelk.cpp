/*
 * Starts the command, follows its output and supplies what tests compare it with: input bytes,
 * expected lines and the tree of files left behind. RunZelk constructs a ZelkProcess and finishes
 * it in one step, while WaitForOutput lets a test act in the middle of a run. Both gather raw
 * output in run_ through ReadMore, which each platform defines; masking is a separate step on the
 * finished text.
 */
#include "end_to_end/run_zelk.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <stdexcept>

namespace zelk::test {

namespace fs = std::filesystem;

std::string RequiredEnv(const char* name) {
  const char* value = std::getenv(name);
  // An empty value counts as unset, so a blank registration fails here too.
  if (!value || !*value)
    throw std::runtime_error(std::string(name) + " is not set; run the suite through ctest");
  return value;
}

Outcome RunZelk(const std::string& directory, const std::vector<std::string>& args,
                int limitSeconds, const ChildSetUp& setUp) {
  return ZelkProcess(directory, args, setUp).Finish(limitSeconds);
}

std::string Masked(const std::string& output) {
  static const std::regex credits("^(Zelk v0\\.34beta\t)[^\n]*");
  static const std::regex millis("(\t|Total time: )[0-9]+ms");
  // The credits run to the end of the first line only, so the lines after the banner stay
  // comparable. The second pass turns "Total time: 12ms" into "Total time: #ms".
  std::string masked = std::regex_replace(output, credits, "$1*",
                                          std::regex_constants::format_first_only);
  return std::regex_replace(masked, millis, "$1#ms");
}

std::string BlockLine(uint32_t blockSize) {
  // The buffers (6 bytes per block byte and the margin with its spare
  // byte), the transform's tables and the distance coder's record.
  uint64_t estimate = 6 * uint64_t{blockSize} + 4005 + 525320 + 30256;
  // The sum is 64-bit because six times a large block size passes 32 bits. For 4 << 20 it is
  // 25725405 bytes, giving "block: 4m, memory: 25122k"; sizes below 1 MiB print as 0m.
  return "\nblock: " + std::to_string(blockSize >> 20) + "m, memory: " +
         std::to_string(estimate >> 10) + "k";
}

ScratchDir::ScratchDir() {
  // ZELK_SCRATCH, where set, else TMPDIR.
  const char* tmp = std::getenv("ZELK_SCRATCH");
  if (!tmp || !*tmp) tmp = std::getenv("TMPDIR");
  fs::path base = tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); attempt++) {
    fs::path candidate = base / ("zelk-e2e." + std::to_string(random()));
    std::error_code failed;
    // A name already taken yields false without an error, so the loop draws another number instead
    // of sharing a directory.
    if (fs::create_directory(candidate, failed)) path_ = candidate.generic_string();
  }
  if (path_.empty()) throw std::runtime_error("cannot make a scratch directory in " + base.string());
#ifdef _WIN32
  // On the current drive the path drops its drive letter, so that names
  // packed from it stay names below a folder ("/tmp/x", not "Z:/tmp/x").
  std::string current = fs::current_path().generic_u8string();
  if (path_.size() > 2 && path_[1] == ':' && current.compare(0, 2, path_, 0, 2) == 0)
    path_ = path_.substr(2);
#endif
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Words(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"block ", "sort ", "archive ", "the ", "of ",
                                       "range ", "coder\n", "distance ", "zelk "};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += kWords[random() % 9];
  // The last word is cut to reach the exact size. The same size and seed give the same text, since
  // mt19937's sequence is fixed by the standard.
  text.resize(size);
  return text;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::path parent = fs::u8path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent);
  std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Tree ReadTree(const std::string& directory) {
  Tree tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(fs::u8path(directory))) {
    std::string relative = fs::relative(e.path(), fs::u8path(directory)).generic_u8string();
    if (e.is_directory())
      tree[relative + "/"] = "";
    else
      tree[relative] = ReadFile(e.path().u8string());
  }
  return tree;
}

std::string ArchiveHeader(uint32_t blockSize, uint8_t entries) {
  std::string header = "!zelk";
  // Least significant byte first: 4 << 20 is stored as 00 00 40 00.
  for (int i = 0; i < 4; i++) header.push_back(static_cast<char>(blockSize >> (8 * i)));
  header.push_back(static_cast<char>(entries));
  return header;
}

// Reading the output is the system's part (ReadMore); counting what came is not.
bool ZelkProcess::WaitForOutput(const std::string& text, size_t count, int limitSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  // Counts from the start of the output each time, so text that arrived before the call counts and
  // a match split over two reads is found. Matches do not overlap, and text must not be empty, or
  // the search would not advance.
  auto seen = [&] {
    size_t found = 0;
    for (size_t at = run_.output.find(text); at != std::string::npos;
         at = run_.output.find(text, at + text.size()))
      found++;
    return found >= count;
  };
  while (!seen())
    if (!ReadMore(deadline)) return false;
  return true;
}

}  // namespace zelk::test
