// A limit on the bytes that the global operator new of a test program hands
// out at once, for the programs that link allocation_limit.cpp: past it, new
// throws std::bad_alloc and the nothrow new returns null, as they do when
// memory runs out. It limits what the codec allocates through new under
// every build, AddressSanitizer's too, where an address-space limit
// (RLIMIT_AS) cannot work: the sanitizer's shadow memory needs terabytes of
// address space.
#ifndef ZELK_TESTS_ALLOCATION_LIMIT_H
#define ZELK_TESTS_ALLOCATION_LIMIT_H

#include <cstddef>

namespace zelk::test {

// Bytes handed out by new and not yet deleted.
size_t LiveBytes();
// The most bytes live at once since the last call.
size_t TakePeakBytes();

// While it lives, new fails when it would take the live bytes above limit.
class AllocationLimit {
 public:
  explicit AllocationLimit(size_t limit);
  AllocationLimit(const AllocationLimit&) = delete;
  AllocationLimit& operator=(const AllocationLimit&) = delete;
  ~AllocationLimit();
};

}  // namespace zelk::test

#endif
