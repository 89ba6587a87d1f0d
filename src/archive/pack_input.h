// The entries that packing stores, whatever their bytes come from: named
// files, memory, a caller's reader. Each is opened only when its turn comes.
#ifndef ZELK_ARCHIVE_PACK_INPUT_H
#define ZELK_ARCHIVE_PACK_INPUT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <zelk.h>

namespace zelk {

// An input opened for packing: the reader of its bytes, empty when it cannot
// be opened (it is stored as a failed entry), and its size when known, else 0.
struct OpenedInput {
  Reader read;
  uint64_t size = 0;
};

struct PackInput {
  std::string name;  // stored exactly so
  std::function<OpenedInput()> open;
};

// The files, each read from its name. Only regular files open.
std::vector<PackInput> FileInputs(const std::vector<std::string>& files);

// The sources, each read through a copy of its reader.
std::vector<PackInput> SourceInputs(const std::vector<PackSource>& sources);

}  // namespace zelk

#endif
