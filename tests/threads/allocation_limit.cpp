// Replaces the global allocation functions of a test program. Each block
// carries its size in front of it, so that delete can count it off.
#include "threads/allocation_limit.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// A whole max_align_t unit holds the size, so the pointer past it keeps the alignment malloc gave.
constexpr size_t kHeader = alignof(std::max_align_t);
constexpr size_t kNoLimit = ~size_t{0};

std::atomic<size_t> live{0};
std::atomic<size_t> peak{0};
std::atomic<size_t> limit{kNoLimit};

// Adds to live before checking, so threads cannot pass the limit together: with 90 live and a
// limit of 100, two requests for 8 reach 98 and 106, and the second is taken back.
void* Allocate(size_t size) noexcept {
  size_t after = live.fetch_add(size, std::memory_order_relaxed) + size;
  if (after > limit.load(std::memory_order_relaxed)) {
    live.fetch_sub(size, std::memory_order_relaxed);
    return nullptr;
  }
  size_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once another thread has stored a peak at
  // least as high.
  while (after > seen && !peak.compare_exchange_weak(seen, after, std::memory_order_relaxed)) {
  }
  auto* block = static_cast<char*>(std::malloc(size + kHeader));
  if (!block) {
    live.fetch_sub(size, std::memory_order_relaxed);
    return nullptr;
  }
  *reinterpret_cast<size_t*>(block) = size;
  return block + kHeader;
}

void Free(void* p) noexcept {
  if (!p) return;
  char* block = static_cast<char*>(p) - kHeader;
  live.fetch_sub(*reinterpret_cast<size_t*>(block), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

namespace zelk::test {

size_t LiveBytes() { return live.load(); }
// The new peak starts from the bytes still live, not from zero.
size_t TakePeakBytes() { return peak.exchange(live.load()); }

// Bytes already live count too: 300 live under a limit of 1000 leave 700.
AllocationLimit::AllocationLimit(size_t bytes) { limit.store(bytes); }
AllocationLimit::~AllocationLimit() { limit.store(kNoLimit); }

}  // namespace zelk::test

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// Each delete must go through Free, since the pointer lies kHeader past the one malloc returned.
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
