# The library's calls on memory, readers and writers: round trips through
# every way in and out, the failure kinds, progress, and several calls at
# once (label threads: also run under ThreadSanitizer).
zelk_test(stream_api_test LABELS threads LIBRARIES zelk_run_zelk SOURCES
  library/stream_round_trip_test.cpp
  library/stream_failure_test.cpp)
