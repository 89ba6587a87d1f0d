# Packing and unpacking on several threads, and several calls at once. The
# label `threads` selects them for the ThreadSanitizer build (make test-tsan).
zelk_test(parallel_pack_test LABELS threads
  SOURCES end_to_end/run_zelk.cpp threads/parallel_pack_test.cpp)
# A block's buckets sorted by helpers beside its own sorter.
zelk_test(shared_sort_test LABELS threads SOURCES threads/shared_sort_test.cpp)
# Packs and unpacks stopped by the library's flag and by SIGINT.
zelk_test(interrupted_run_test LABELS threads
  SOURCES end_to_end/run_zelk.cpp threads/interrupted_run_test.cpp)
# Packing under a memory limit: new limited in-process (every build, the
# sanitizers' too), and the command under an address-space limit, which the
# sanitizers' shadow memory cannot run under.
zelk_test(memory_limit_test LABELS threads SOURCES
  end_to_end/run_zelk.cpp threads/allocation_limit.cpp threads/memory_limit_test.cpp)
if(NOT ZELK_SANITIZE AND NOT ZELK_SANITIZE_THREADS)
  zelk_test(pack_memory_limit_test LABELS threads
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/threads/pack_memory_limit.sh ${PROJECT_BINARY_DIR}/zelk)
endif()
