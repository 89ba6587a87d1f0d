#include "coder/byte_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace zelk {
namespace {

// Taking bytes one by one gives the file's bytes in order, across every
// refill, and then EOF for good, as getc would.
TEST(ByteWindow, TakesTheFilesBytesThenEndsForGood) {
  constexpr size_t kWindow = ByteWindow::kBytes;
  for (size_t size : {size_t{0}, size_t{1}, kWindow - 1, kWindow, kWindow + 1, 2 * kWindow + 3}) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    if (size > 0) ASSERT_EQ(std::fwrite(bytes.data(), 1, size, file), size);
    std::rewind(file);
    auto window = std::make_unique<ByteWindow>();
    std::vector<uint8_t> taken;
    for (int b; (b = TakeByte(*window, file)) != EOF;) taken.push_back(static_cast<uint8_t>(b));
    EXPECT_EQ(taken, bytes) << size << " bytes";
    EXPECT_EQ(TakeByte(*window, file), EOF) << size << " bytes";
    std::fclose(file);
  }
}

}  // namespace
}  // namespace zelk
