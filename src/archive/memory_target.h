// The unpack target of UnpackFromMemory: every entry, failed ones included,
// appended to a list in archive order, its bytes in memory.
#ifndef ZELK_ARCHIVE_MEMORY_TARGET_H
#define ZELK_ARCHIVE_MEMORY_TARGET_H

#include <vector>

#include "archive/unpack_target.h"

namespace zelk {

class MemoryTarget : public UnpackTarget {
 public:
  explicit MemoryTarget(std::vector<UnpackedEntry>& entries) : entries_(entries) {}

  void AddFailed() override {
    entries_.emplace_back();
    entries_.back().failed = true;
  }
  std::optional<std::string> Begin(const std::string& stored) override {
    entries_.emplace_back();
    entries_.back().name = stored;
    return stored;
  }
  bool Write(const uint8_t* data, size_t size) override {
    entries_.back().data.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  bool End() override { return true; }

 private:
  std::vector<UnpackedEntry>& entries_;
};

}  // namespace zelk

#endif
