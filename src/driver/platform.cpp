/*
 * Keeps the one console stream and counts milliseconds from a steady-clock reading.
 */
#include "driver/platform.h"

#include <chrono>

namespace zelk {
namespace {

const auto processStart = std::chrono::steady_clock::now();
std::FILE* console = nullptr;

}  // namespace

uint32_t Ticks() {
  auto elapsed = std::chrono::steady_clock::now() - processStart;
  // Keeps the low 32 bits, so the count wraps after about 49.7 days.
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void SetConsole(std::FILE* stream) { console = stream; }
std::FILE* Console() { return console; }

}  // namespace zelk
