zelk_test(unpack_test SOURCES unpack/inverse_transform_test.cpp)
