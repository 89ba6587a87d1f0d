# End-to-end suites: they run the built zelk binary (ZELK_BINARY) in scratch
# directories and look only at what it prints, returns and writes.
zelk_test(end_to_end_test SOURCES
  end_to_end/run_zelk.cpp
  end_to_end/cli_test.cpp
  end_to_end/hand_made_archive_test.cpp
  end_to_end/round_trip_test.cpp
  end_to_end/golden_test.cpp)

# Every corpus file round trips: minutes of work, so labelled large (make
# test-large). The corpus (ZELK_CORPUS) is the one bench/run.sh measures; the
# test builds it with bench/make-corpus.sh when it is missing, which takes
# minutes more.
zelk_test(corpus_round_trip_test LABELS large TIMEOUT 3600
  SOURCES end_to_end/run_zelk.cpp end_to_end/corpus.cpp end_to_end/corpus_test.cpp)

# A 256 MiB mix of the real corpus files at large blocks: 16 MiB in the large
# suite, 64 and 256 MiB (up to 1.5 GiB of memory per pack) in the huge one.
foreach(suite large huge)
  set(blocks 16)
  if(suite STREQUAL huge)
    set(blocks 64,256)
  endif()
  zelk_test(corpus_mix_${suite}_test LABELS ${suite} TIMEOUT 3600
    SOURCES end_to_end/run_zelk.cpp end_to_end/corpus.cpp end_to_end/corpus_mix_test.cpp)
  if(TARGET corpus_mix_${suite}_test)
    target_compile_definitions(corpus_mix_${suite}_test PRIVATE "ZELK_MIX_BLOCK_MIB=${blocks}")
  endif()
endforeach()
