# Packing and unpacking on several threads, and several calls at once. The
# label `threads` selects them for the ThreadSanitizer build (make test-tsan).
zelk_test(parallel_pack_test LABELS threads
  SOURCES end_to_end/run_zelk.cpp threads/parallel_pack_test.cpp)
# A block's buckets sorted by helpers beside its own sorter.
zelk_test(shared_sort_test LABELS threads SOURCES threads/shared_sort_test.cpp)
# Packs and unpacks stopped by the library's flag and by SIGINT.
zelk_test(interrupted_run_test LABELS threads
  SOURCES end_to_end/run_zelk.cpp threads/interrupted_run_test.cpp)
