# The transform: its sorts one by one and the whole forward transform against
# plain orders of the contexts (a comparison sort for small blocks,
# libdivsufsort for large ones), the fallback sort, and the inverse
# transform's walks.

# The word sorts with a recording DeepSort in place of the library's.
zelk_test(bucket_sort_test LIBRARIES zelk_divsufsort_order
  SOURCES transform/bucket_sort_test.cpp ${PROJECT_SOURCE_DIR}/src/transform/bucket_sort.cpp)

zelk_test(deep_sort_test SOURCES transform/deep_sort_test.cpp LIBRARIES zelk_divsufsort_order)
zelk_test(run_sort_test SOURCES transform/run_sort_test.cpp LIBRARIES zelk_divsufsort_order)
zelk_test(forward_transform_test SOURCES transform/forward_transform_test.cpp
  LIBRARIES zelk_divsufsort_order)
# Blocks of 1 MiB and more, and many more structured blocks: minutes.
zelk_test(forward_transform_large_test LABELS large TIMEOUT 1800
  SOURCES transform/forward_transform_large_test.cpp LIBRARIES zelk_divsufsort_order)
# Large block sizes against libdivsufsort.
zelk_block_size_tests(forward_transform_blocks ZELK_TRANSFORM_BLOCK_MIB
  SOURCES transform/forward_transform_block_sizes_test.cpp LIBRARIES zelk_divsufsort_order)

# The fallback sort, checked against a plain sort and against libdivsufsort.
zelk_test(fallback_sort_test
  SOURCES transform/fallback_sort_test.cpp transform/allocation_count.cpp
  LIBRARIES zelk_divsufsort_order)
# Blocks of 17 MiB up to the largest block size: minutes.
zelk_test(fallback_sort_large_test LABELS large TIMEOUT 1800
  SOURCES transform/fallback_sort_large_test.cpp LIBRARIES zelk_divsufsort_order)

# The inverse transform's two walks; libdivsufsort produces the transform
# outputs.
zelk_test(inverse_walk_test SOURCES transform/inverse_walk_test.cpp
  LIBRARIES zelk_divsufsort_order)
zelk_test(unpack_test SOURCES transform/inverse_transform_test.cpp)
