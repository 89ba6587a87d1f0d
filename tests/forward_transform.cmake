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
# Large block sizes against libdivsufsort: 16 MiB in the large suite, 64 and
# 256 MiB (some GiB of memory, minutes per shape) in the huge one.
foreach(suite large huge)
  set(blocks 16)
  if(suite STREQUAL huge)
    set(blocks 64,256)
  endif()
  zelk_test(forward_transform_${suite}_blocks_test LABELS ${suite} TIMEOUT 3600
    SOURCES forward_transform_block_sizes_test.cpp LIBRARIES zelk_divsufsort_order)
  if(TARGET forward_transform_${suite}_blocks_test)
    target_compile_definitions(forward_transform_${suite}_blocks_test PRIVATE
      "ZELK_TRANSFORM_BLOCK_MIB=${blocks}")
  endif()
endforeach()
