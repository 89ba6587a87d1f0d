zelk_test(coder_test SOURCES
  coder/byte_window_test.cpp
  coder/range_coder_test.cpp
  coder/interval_log_test.cpp
  coder/number_coder_test.cpp
  coder/distance_coder_test.cpp
  coder/distance_chunks_test.cpp)
