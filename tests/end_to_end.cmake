# End-to-end suites: they run the built zelk binary (ZELK_BINARY) in scratch
# directories, so they need no more of the library than their helper does.
zelk_test(end_to_end_test
  end_to_end/run_zelk.cpp
  end_to_end/cli_test.cpp
  end_to_end/hand_made_archive_test.cpp
  end_to_end/round_trip_test.cpp
  end_to_end/golden_test.cpp)
