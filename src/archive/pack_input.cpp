#include "archive/pack_input.h"

#include <memory>

#include "platform/file_handle.h"
#include "platform/file_system.h"

namespace zelk {
namespace {

// Only regular files are stored; anything else counts as failing to open, so
// the decision is made before the entry's name is written. The open does not
// block, so a FIFO without a writer cannot hold the run up.
OpenedInput OpenInput(const std::string& name) {
  uint64_t bytes = 0;
  std::FILE* file = OpenRegularInput(name, bytes);
  if (!file) return OpenedInput();
  std::shared_ptr<std::FILE> in(file, FileCloser());
  // Blocks are read whole: stdio passes reads of a block's size straight on.
  Reader read = [in](void* data, size_t size) -> long {
    size_t got = std::fread(data, 1, size, in.get());
    return std::ferror(in.get()) ? -1 : static_cast<long>(got);
  };
  return {std::move(read), bytes};
}

}  // namespace

std::vector<PackInput> FileInputs(const std::vector<std::string>& files) {
  std::vector<PackInput> inputs;
  for (const std::string& name : files)
    inputs.push_back({name, [&name] { return OpenInput(name); }});
  return inputs;
}

std::vector<PackInput> SourceInputs(const std::vector<PackSource>& sources) {
  std::vector<PackInput> inputs;
  for (const PackSource& source : sources)
    inputs.push_back({source.name, [&source] { return OpenedInput{source.read, source.size}; }});
  return inputs;
}

}  // namespace zelk
