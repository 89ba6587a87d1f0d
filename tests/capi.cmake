# The C interface (zelk_c.h): the golden archives through it, round trips,
# every result code, the memory limit and cancelling (label threads: also
# run under ThreadSanitizer, since a cancel comes from another thread).
zelk_test(c_interface_test LABELS threads LIBRARIES zelk_run_zelk SOURCES
  capi/c_interface_test.cpp)
