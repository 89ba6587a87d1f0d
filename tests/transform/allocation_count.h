// The number of global operator new calls so far in a test program that
// links allocation_count.cpp.
#ifndef ZELK_TESTS_ALLOCATION_COUNT_H
#define ZELK_TESTS_ALLOCATION_COUNT_H

long AllocationCount();

#endif
