# End-to-end suites: they run the built zelk binary (ZELK_BINARY) in scratch
# directories and look only at what it prints, returns and writes.
zelk_test(end_to_end_test
  end_to_end/run_zelk.cpp
  end_to_end/cli_test.cpp
  end_to_end/hand_made_archive_test.cpp
  end_to_end/round_trip_test.cpp
  end_to_end/golden_test.cpp
  end_to_end/test_and_list_test.cpp)

# Every corpus file round trips: minutes of work, so labelled large (make
# test-large). The corpus is the one bench/run.sh measures; the test builds it
# with the project's script when it is missing.
set(ZELK_CORPUS_DIR ${PROJECT_SOURCE_DIR}/corpus CACHE PATH
  "Benchmark corpus for the large round trips, built there when missing")
zelk_test(corpus_round_trip_test LABELS large
  SOURCES end_to_end/run_zelk.cpp end_to_end/corpus_test.cpp)
target_compile_definitions(corpus_round_trip_test PRIVATE
  ZELK_CORPUS_DIR="${ZELK_CORPUS_DIR}"
  ZELK_MAKE_CORPUS="${PROJECT_SOURCE_DIR}/../shared/bench/make-corpus.sh")
