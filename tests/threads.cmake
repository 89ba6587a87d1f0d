# Packing and unpacking on several threads, and several calls at once. The
# label `threads` selects them for the ThreadSanitizer build (make test-tsan).
zelk_test(parallel_pack_test LABELS threads LIBRARIES zelk_run_zelk
  SOURCES threads/parallel_pack_test.cpp)
# A block's buckets sorted by helpers beside its own sorter.
zelk_test(shared_sort_test LABELS threads SOURCES threads/shared_sort_test.cpp)
