/*
 * Counts from this unit's static initialisation on the steady clock, which wall clock changes do
 * not move.
 */
#include "platform/ticks.h"

#include <chrono>

namespace zelk {
namespace {

const auto processStart = std::chrono::steady_clock::now();

}  // namespace

uint32_t Ticks() {
  auto elapsed = std::chrono::steady_clock::now() - processStart;
  // Keeps the low 32 bits, so the count returns to 0 after about 49.7 days.
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace zelk
