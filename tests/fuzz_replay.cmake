# The fuzz targets built a second time, with the ordinary compiler, around a
# main() that feeds them every stored input: the seed corpus and every input
# that once failed (fuzz/regressions/<target>/) are replayed in the default run.
add_library(zelk_sandbox STATIC ${PROJECT_SOURCE_DIR}/fuzz/sandbox.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/plain_transform.cpp)
target_include_directories(zelk_sandbox PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zelk_sandbox PUBLIC zelkcodec_internals)

function(zelk_fuzz_replay target)
  add_executable(${target}_replay
    ${PROJECT_SOURCE_DIR}/fuzz/${target}_fuzzer.cpp ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(${target}_replay PRIVATE zelkcodec_internals zelk_sandbox)
  set(inputs ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target})
  if(EXISTS ${PROJECT_SOURCE_DIR}/fuzz/regressions/${target})
    list(APPEND inputs ${PROJECT_SOURCE_DIR}/fuzz/regressions/${target})
  endif()
  zelk_test(fuzz_replay.${target} COMMAND ${target}_replay ${inputs})
endfunction()

zelk_fuzz_replay(unpack)
zelk_fuzz_replay(round_trip)
zelk_fuzz_replay(forward_transform)
