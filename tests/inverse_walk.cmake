# The inverse transform's two walks; libdivsufsort (Debian libdivsufsort-dev)
# produces the transform outputs.
find_path(DIVSUFSORT_INCLUDE_DIR divsufsort.h REQUIRED)
find_library(DIVSUFSORT_LIBRARY divsufsort REQUIRED)
zelk_test(inverse_walk_test unpack/inverse_walk_test.cpp)
target_include_directories(inverse_walk_test PRIVATE ${DIVSUFSORT_INCLUDE_DIR})
target_link_libraries(inverse_walk_test PRIVATE ${DIVSUFSORT_LIBRARY})
