// The golden archives' MANIFEST: which inputs, in which order and with
// which block size, each archive was packed from.
#ifndef ZELK_TESTS_END_TO_END_GOLDEN_MANIFEST_H
#define ZELK_TESTS_END_TO_END_GOLDEN_MANIFEST_H

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <zelk.h>

namespace zelk::test {

// One line of MANIFEST: archive, block option ('-' for none), the files in
// order, then length and checksum, separated by tabs.
struct GoldenArchive {
  std::string archive;
  std::string option;
  std::vector<std::string> files;
};

inline std::vector<GoldenArchive> ReadManifest(const std::string& golden) {
  std::ifstream manifest(golden + "/MANIFEST");
  if (!manifest) throw std::runtime_error("no MANIFEST in " + golden);
  std::vector<GoldenArchive> archives;
  for (std::string line; std::getline(manifest, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    GoldenArchive a;
    std::string files;
    std::getline(fields, a.archive, '\t');
    std::getline(fields, a.option, '\t');
    std::getline(fields, files, '\t');
    std::istringstream names(files);
    for (std::string name; names >> name;) a.files.push_back(name);
    archives.push_back(a);
  }
  if (archives.empty()) throw std::runtime_error("MANIFEST in " + golden + " lists no archive");
  return archives;
}

// The block size of a manifest option: '-' or -b<KiB>k.
inline int32_t BlockSize(const std::string& option) {
  if (option == "-") return kDefaultBlockSize;
  return std::stoi(option.substr(2)) << 10;
}

}  // namespace zelk::test

#endif
