// The unpack target of UnpackFromReader: each stored entry goes to the
// writer that the caller's open returns for its name, and the writer hears
// of the entry's end through one call with size 0. An empty writer passes
// the entry over; failed entries are not reported.
#ifndef ZELK_ARCHIVE_WRITER_TARGET_H
#define ZELK_ARCHIVE_WRITER_TARGET_H

#include <functional>

#include "archive/unpack_target.h"

namespace zelk {

class WriterTarget : public UnpackTarget {
 public:
  using Open = std::function<Writer(const std::string& name)>;
  explicit WriterTarget(const Open& open) : open_(open) {}

  std::optional<std::string> Begin(const std::string& stored) override {
    writer_ = open_(stored);
    if (!writer_) return std::nullopt;
    return stored;
  }
  bool Write(const uint8_t* data, size_t size) override { return writer_(data, size); }
  bool End() override {
    Writer writer = std::move(writer_);
    writer_ = nullptr;
    return writer(nullptr, 0);
  }

 private:
  const Open& open_;
  Writer writer_;  // the entry being restored
};

}  // namespace zelk

#endif
