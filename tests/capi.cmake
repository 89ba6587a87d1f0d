# The C interface (zelk_c.h): the golden archives through it, round trips,
# every result code, the memory limit and cancelling (label threads: also
# run under ThreadSanitizer, since a cancel comes from another thread).
zelk_test(c_interface_test LABELS threads SOURCES
  end_to_end/run_zelk.cpp
  capi/c_interface_test.cpp)
