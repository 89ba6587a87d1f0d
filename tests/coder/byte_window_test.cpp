#include "coder/byte_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "scratch_file.h"

namespace zelk {
namespace {

// A file of `size` bytes that differ from their neighbours, read back from
// the start.
struct TestFile {
  explicit TestFile(size_t size) : bytes(size), file(test::ScratchFile()) {
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    if (size > 0) std::fwrite(bytes.data(), 1, size, file);
    std::rewind(file);
  }
  ~TestFile() { std::fclose(file); }
  TestFile(const TestFile&) = delete;
  TestFile& operator=(const TestFile&) = delete;
  std::vector<uint8_t> bytes;
  std::FILE* file;
};

constexpr size_t kWindow = ByteWindow::kBytes;
const size_t kSizes[] = {0, 1, ByteWindow::kRoom - 1, kWindow - 1, kWindow, kWindow + 1,
                         2 * kWindow + 3};

// Taking bytes one by one gives the file's bytes in order, across every
// refill, and then EOF for good, as getc would.
TEST(ByteWindow, TakesTheFilesBytesThenEndsForGood) {
  for (size_t size : kSizes) {
    TestFile f(size);
    auto window = std::make_unique<ByteWindow>();
    std::vector<uint8_t> taken;
    for (int b; (b = TakeByte(*window, f.file)) != EOF;) taken.push_back(static_cast<uint8_t>(b));
    EXPECT_EQ(taken, f.bytes) << size << " bytes";
    EXPECT_EQ(TakeByte(*window, f.file), EOF) << size << " bytes";
  }
}

// After MakeRoom, up to kRoom bytes are taken straight from the window: the
// file's bytes, then ones past its end. Going past the end is reported by
// the next MakeRoom, which puts the window back at the end, where taking
// one by one gives EOF.
TEST(ByteWindow, MakesRoomForBytesTakenUnchecked) {
  for (size_t size : kSizes) {
    SCOPED_TRACE(size);
    TestFile f(size);
    auto window = std::make_unique<ByteWindow>();
    std::vector<uint8_t> taken;
    size_t stretch = 0;
    while (taken.size() <= size) {
      ASSERT_TRUE(MakeRoom(*window, f.file));
      // Stretches of every length up to the room, checked bytes between them.
      stretch = (stretch * 37 + 11) % (ByteWindow::kRoom + 1);
      for (size_t i = 0; i < stretch; i++) taken.push_back(*window->next++);
      if (window->next > window->limit) break;
      int b = TakeByte(*window, f.file);
      if (b == EOF) break;
      taken.push_back(static_cast<uint8_t>(b));
    }
    bool past = taken.size() > size;
    ASSERT_GE(taken.size(), size);
    EXPECT_EQ(std::vector<uint8_t>(taken.begin(), taken.begin() + static_cast<ptrdiff_t>(size)),
              f.bytes);
    EXPECT_EQ(std::vector<uint8_t>(taken.begin() + static_cast<ptrdiff_t>(size), taken.end()),
              std::vector<uint8_t>(taken.size() - size, 0xFF));
    EXPECT_EQ(MakeRoom(*window, f.file), !past);
    EXPECT_EQ(TakeByte(*window, f.file), EOF);
  }
}

}  // namespace
}  // namespace zelk
