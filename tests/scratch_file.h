// A temporary file for a test's bytes, removed when closed. On Windows
// tmpfile's names collide between the suite's processes running at once
// (under wine it then returns null), so there the file gets a name of its
// own, opened to be deleted on close.
#ifndef ZELK_TESTS_SCRATCH_FILE_H
#define ZELK_TESTS_SCRATCH_FILE_H

#include <cstdio>

#ifdef _WIN32
#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#endif

namespace zelk::test {

inline std::FILE* ScratchFile() {
#ifdef _WIN32
  static std::atomic<unsigned> made{0};
  std::random_device random;
  std::string name = (std::filesystem::temp_directory_path() /
                      ("zelk-scratch-" + std::to_string(random()) + "-" + std::to_string(made++)))
                         .string();
  return std::fopen(name.c_str(), "w+bTD");
#else
  return std::tmpfile();
#endif
}

}  // namespace zelk::test

#endif
