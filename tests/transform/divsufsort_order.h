// libdivsufsort's order of a block's contexts: the reference that the sorts
// and the inverse transform are checked against on blocks too long for a
// plain comparison sort. A test that uses it starts with
// ZELK_SKIP_WITHOUT_DIVSUFSORT(), so that without the library it is reported
// as skipped, naming the package to install.
#ifndef ZELK_TESTS_DIVSUFSORT_ORDER_H
#define ZELK_TESTS_DIVSUFSORT_ORDER_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#if ZELK_HAVE_DIVSUFSORT
#include <divsufsort.h>
#endif

#define ZELK_SKIP_WITHOUT_DIVSUFSORT() \
  if (!ZELK_HAVE_DIVSUFSORT)           \
  GTEST_SKIP() << "needs libdivsufsort (install the Debian package libdivsufsort-dev)"

namespace zelk::test {

// The block's positions in the order of their contexts read leftwards: the
// suffix array of the block written backwards, mapped back.
inline std::vector<int32_t> DivsufsortContextOrder(const std::vector<uint8_t>& b) {
  std::vector<int32_t> order(b.size());
#if ZELK_HAVE_DIVSUFSORT
  int32_t n = static_cast<int32_t>(b.size());
  std::vector<uint8_t> reversed(b.rbegin(), b.rend());
  EXPECT_EQ(divsufsort(reversed.data(), order.data(), n), 0);
  for (int32_t& e : order) e = n - 1 - e;
#else
  ADD_FAILURE() << "built without libdivsufsort: the test must start with "
                   "ZELK_SKIP_WITHOUT_DIVSUFSORT()";
#endif
  return order;
}

}  // namespace zelk::test

#endif
