# Damaged and hostile archives; the file over 4 GiB runs only in `make test-huge`.
zelk_test(damage_test SOURCES robustness/damage_test.cpp LIBRARIES zelk_sandbox)
zelk_test(hostile_names_test SOURCES robustness/hostile_names_test.cpp LIBRARIES zelk_sandbox)

# Over 4 GiB through the library: only `make test-huge` (label huge) runs it,
# on POSIX (a sparse file made with ftruncate).
if(WIN32)
  return()
endif()
zelk_test(huge_file_test LABELS huge TIMEOUT 3600
  SOURCES robustness/huge_file_test.cpp LIBRARIES zelk_sandbox)
