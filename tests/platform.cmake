# The platform layer: the list of fixed failures against the manual page.
zelk_test(failures_test SOURCES platform/failures_test.cpp)
if(TARGET failures_test)
  target_compile_definitions(failures_test PRIVATE
    ZELK_MANUAL_PAGE="${PROJECT_SOURCE_DIR}/man/zelk.1")
endif()
