zelk_test(unpack_test unpack/inverse_transform_test.cpp)
