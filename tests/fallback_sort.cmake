# The fallback sort, checked against a plain sort and against libdivsufsort.
zelk_test(fallback_sort_test SOURCES fallback_sort_test.cpp allocation_count.cpp
  LIBRARIES zelk_divsufsort_order)
# Blocks of 17 MiB up to the largest block size: minutes.
zelk_test(fallback_sort_large_test LABELS large TIMEOUT 1800
  SOURCES fallback_sort_large_test.cpp LIBRARIES zelk_divsufsort_order)
