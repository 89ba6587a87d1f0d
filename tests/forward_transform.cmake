# The forward transform: its sorts one by one, and the whole transform
# against plain orders of the contexts (a comparison sort for small blocks,
# libdivsufsort for large ones).

# The word sorts with a recording DeepSort in place of the library's.
zelk_test(bucket_sort_test LIBRARIES zelk_divsufsort_order
  SOURCES bucket_sort_test.cpp ${PROJECT_SOURCE_DIR}/src/transform/bucket_sort.cpp)

zelk_test(deep_sort_test SOURCES deep_sort_test.cpp LIBRARIES zelk_divsufsort_order)
zelk_test(run_sort_test SOURCES run_sort_test.cpp LIBRARIES zelk_divsufsort_order)
zelk_test(forward_transform_test SOURCES forward_transform_test.cpp
  LIBRARIES zelk_divsufsort_order)
# Blocks of 1 MiB and more, and many more structured blocks: minutes.
zelk_test(forward_transform_large_test LABELS large TIMEOUT 1800
  SOURCES forward_transform_large_test.cpp LIBRARIES zelk_divsufsort_order)
# Large block sizes against libdivsufsort.
zelk_block_size_tests(forward_transform_blocks ZELK_TRANSFORM_BLOCK_MIB
  SOURCES forward_transform_block_sizes_test.cpp LIBRARIES zelk_divsufsort_order)
