# End-to-end suites: they run the built zelk binary (ZELK_BINARY) in scratch
# directories and look only at what it prints, returns and writes.
zelk_test(end_to_end_test SOURCES
  end_to_end/run_zelk.cpp
  end_to_end/cli_test.cpp
  end_to_end/file_safety_test.cpp
  end_to_end/stopped_run_test.cpp
  end_to_end/hand_made_archive_test.cpp
  end_to_end/round_trip_test.cpp
  end_to_end/golden_test.cpp
  end_to_end/test_and_list_test.cpp)

# Every corpus file round trips: minutes of work, so labelled large (make
# test-large). The corpus (ZELK_CORPUS) is the one bench/run.sh measures; the
# test builds it with bench/make-corpus.sh when it is missing, which takes
# minutes more.
zelk_test(corpus_round_trip_test LABELS large TIMEOUT 3600
  SOURCES end_to_end/run_zelk.cpp end_to_end/corpus.cpp end_to_end/corpus_test.cpp)

# A 256 MiB mix of the real corpus files at large blocks.
zelk_block_size_tests(corpus_mix ZELK_MIX_BLOCK_MIB
  SOURCES end_to_end/run_zelk.cpp end_to_end/corpus.cpp end_to_end/corpus_mix_test.cpp)

# Ctrl-C in the middle of a 256 MiB block's sort, coding, decoding and
# inverse walk: 100 MB of input, packed and unpacked a dozen times.
zelk_test(large_block_stop_test LABELS large TIMEOUT 600
  SOURCES end_to_end/run_zelk.cpp end_to_end/large_block_stop_test.cpp)
