# The fallback sort, checked against a plain sort and against libdivsufsort
# (Debian's libdivsufsort-dev), which must be installed.
find_library(DIVSUFSORT divsufsort REQUIRED)
zelk_test(fallback_sort_test fallback_sort_test.cpp allocation_count.cpp)
target_link_libraries(fallback_sort_test PRIVATE ${DIVSUFSORT})

add_executable(fallback_sort_large_test fallback_sort_large_test.cpp)
target_link_libraries(fallback_sort_large_test PRIVATE zelkcodec GTest::gtest GTest::gtest_main
  ${DIVSUFSORT})
target_include_directories(fallback_sort_large_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
gtest_discover_tests(fallback_sort_large_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS large)
