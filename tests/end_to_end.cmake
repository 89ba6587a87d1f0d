# End-to-end suites: they run the built zelk binary (ZELK_BINARY) in scratch
# directories and look only at what it prints, returns and writes.
zelk_test(end_to_end_test LIBRARIES zelk_run_zelk SOURCES
  end_to_end/cli_test.cpp
  end_to_end/file_safety_test.cpp
  end_to_end/stopped_run_test.cpp
  end_to_end/hand_made_archive_test.cpp
  end_to_end/round_trip_test.cpp
  end_to_end/golden_test.cpp
  end_to_end/test_and_list_test.cpp)

# The wait for one key after a failure, through a pseudo-terminal.
zelk_test(end_to_end.key_wait
  POSIX_ONLY "a pseudo-terminal and POSIX signals"
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/end_to_end/check_key_wait.sh $<TARGET_FILE:zelk>)

# Packing's progress as it happens, read through a pipe with timestamps:
# three 16 MiB blocks of slowly sorting text, with one thread and four.
zelk_test(end_to_end.progress_timing
  POSIX_ONLY "a pipe read as the bytes arrive"
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/end_to_end/check_progress_timing.sh $<TARGET_FILE:zelk>)

# The corpus suites need a POSIX shell to build the corpus: not on Windows.
if(WIN32)
  return()
endif()

# Every corpus file round trips: minutes of work, so labelled large (make
# test-large). The corpus (ZELK_CORPUS) is the one bench/run.sh measures; the
# test builds it with bench/make-corpus.sh when it is missing, which takes
# minutes more.
zelk_test(corpus_round_trip_test LABELS large TIMEOUT 3600
  LIBRARIES zelk_run_zelk SOURCES end_to_end/corpus.cpp end_to_end/corpus_test.cpp)

# A 256 MiB mix of the real corpus files at large blocks.
zelk_block_size_tests(corpus_mix ZELK_MIX_BLOCK_MIB
  LIBRARIES zelk_run_zelk SOURCES end_to_end/corpus.cpp end_to_end/corpus_mix_test.cpp)

# Ctrl-C in the middle of a 256 MiB block's sort, coding, decoding and
# inverse walk: 100 MB of input, packed and unpacked a dozen times.
zelk_test(large_block_stop_test LABELS large TIMEOUT 600 POSIX_ONLY "SIGINT sent to the command"
  LIBRARIES zelk_run_zelk SOURCES end_to_end/large_block_stop_test.cpp)
