# Damaged and hostile archives; the file over 4 GiB runs only in `make test-huge`.
zelk_test(damage_test robustness/damage_test.cpp)
target_link_libraries(damage_test PRIVATE zelk_sandbox)
zelk_test(hostile_names_test robustness/hostile_names_test.cpp)
target_link_libraries(hostile_names_test PRIVATE zelk_sandbox)

# Over 4 GiB through the library: only `make test-huge` (label huge) runs it.
add_executable(huge_file_test robustness/huge_file_test.cpp)
target_link_libraries(huge_file_test PRIVATE zelkcodec zelk_sandbox GTest::gtest GTest::gtest_main)
gtest_discover_tests(huge_file_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS huge TIMEOUT 3600)
