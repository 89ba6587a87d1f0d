# The inverse transform's two walks; libdivsufsort produces the transform
# outputs.
zelk_test(inverse_walk_test SOURCES unpack/inverse_walk_test.cpp LIBRARIES zelk_divsufsort_order)
