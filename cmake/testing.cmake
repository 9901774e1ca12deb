include(GoogleTest)

# zv_unit_test(name SOURCES a.cpp b.cpp [LIBS ...])
# A GoogleTest program linked against the host library; every test case
# becomes one ctest entry (run under qemu-arm in the ARM build).
function(zv_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zolvane_host GTest::gtest GTest::gtest_main ${ARG_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    EXTRA_ARGS --gtest_death_test_style=threadsafe
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
endfunction()

# zv_fuzz_target(name SOURCES a.cpp [LIBS ...] [CORPUS dir...])
# A libFuzzer program; the test run gives it ZV_FUZZ_SECONDS, longer runs are
# made by hand (build/native/fuzz/<name> -max_total_time=600 <corpus>).
function(zv_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "CORPUS;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zolvane_host ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus_args "")
  # What scripts/fuzz-all kept from long runs seeds the test run too.
  if(EXISTS ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    list(APPEND ARG_CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
  if(ARG_CORPUS)
    # libFuzzer writes what it finds into the first folder: a build folder,
    # so the seeds in the source tree stay as they are.
    set(found ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
    file(MAKE_DIRECTORY ${found})
    set(corpus_args ${found} ${ARG_CORPUS})
  endif()
  add_test(NAME fuzz.${name}
    COMMAND ${name} -max_total_time=${ZV_FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 ${corpus_args})
  set_tests_properties(fuzz.${name} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endfunction()
