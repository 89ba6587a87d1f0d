# The forward transform: its sorts one by one, and the whole transform
# against plain orders of the contexts (a comparison sort for small blocks,
# libdivsufsort, from Debian's libdivsufsort-dev, for large ones).
find_library(ZELK_DIVSUFSORT divsufsort REQUIRED)
find_path(ZELK_DIVSUFSORT_INCLUDE divsufsort.h REQUIRED)

# The word sorts with a recording DeepSort in place of the library's.
zelk_test(bucket_sort_test bucket_sort_test.cpp ${PROJECT_SOURCE_DIR}/src/transform/bucket_sort.cpp)

zelk_test(deep_sort_test deep_sort_test.cpp)
zelk_test(run_sort_test run_sort_test.cpp)
zelk_test(forward_transform_test forward_transform_test.cpp)
# Blocks of 1 MiB and more, and many more structured blocks: minutes.
zelk_test(forward_transform_large_test LABELS large SOURCES forward_transform_large_test.cpp)

foreach(suite bucket_sort_test deep_sort_test run_sort_test forward_transform_test
    forward_transform_large_test)
  target_link_libraries(${suite} PRIVATE ${ZELK_DIVSUFSORT})
  target_include_directories(${suite} PRIVATE ${ZELK_DIVSUFSORT_INCLUDE})
endforeach()
