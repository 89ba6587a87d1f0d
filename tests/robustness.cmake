# Damaged and hostile archives; the file over 4 GiB runs only in `make test-huge`.
zelk_test(damage_test robustness/damage_test.cpp)
target_link_libraries(damage_test PRIVATE zelk_sandbox)
zelk_test(hostile_names_test robustness/hostile_names_test.cpp)
target_link_libraries(hostile_names_test PRIVATE zelk_sandbox)
