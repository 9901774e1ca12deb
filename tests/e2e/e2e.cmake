# Test modules and end-to-end tests of the host on them.
#
#   add_ruq_test_module(<name> SOURCES ... [any add_ruq_module option])
#     A module that can include the check helper tests/e2e/ruqtest.h (it
#     ends with the number of failed checks as its exit code).
#
#   add_ruq_e2e_test(<name> MODULE <target> [MODULES <targets>...]
#                    [DATA <files>...] [CONFIG <file.yve>]
#                    [EXIT <code>] [OUTPUT <regex>...] [REJECT <regex>...]
#                    [TIMEOUT <seconds>] [VIDEO headless|dummy|none] [ENV <NAME=value>...]
#                    [SCRIPT <check.py>] [REQUIRES <feature>...])
#     In the ARM build only: ctest runs the armel host under qemu-arm in a
#     fresh data folder holding the modules, the data files and the
#     configuration (copied as app.yve), and checks its exit status and
#     output. A test that REQUIRES a feature listed in ZV_E2E_MISSING is
#     registered but disabled. See tests/e2e/README.md.

set(RUQ_E2E_DIR ${CMAKE_CURRENT_LIST_DIR})

# Parts of the host that are not in yet. Whoever lands one removes it here,
# which enables the tests that need it:
#   trace  ruqDebugTraceLine reaches the console (module output)
#   files  the File API (files through the C library)
set(ZV_E2E_MISSING)

function(add_ruq_test_module name)
  add_ruq_module(${name} ${ARGN} INCLUDE_DIRECTORIES ${RUQ_E2E_DIR})
endfunction()

function(add_ruq_e2e_test name)
  if(NOT ZV_ARM)
    return()
  endif()
  cmake_parse_arguments(ARG "" "MODULE;CONFIG;EXIT;TIMEOUT;VIDEO;SCRIPT"
    "MODULES;DATA;OUTPUT;REJECT;ENV;REQUIRES" ${ARGN})
  set(args --host $<TARGET_FILE:zolvane>)
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    list(APPEND args --emulator-arg=${word})
  endforeach()
  foreach(module IN LISTS ARG_MODULE ARG_MODULES)
    list(APPEND args --module $<TARGET_PROPERTY:${module},RUQ_FILE>)
  endforeach()
  foreach(file IN LISTS ARG_DATA)
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND args --data ${file})
  endforeach()
  if(ARG_CONFIG)
    get_filename_component(config ${ARG_CONFIG} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND args --config ${config})
  endif()
  if(DEFINED ARG_EXIT)
    list(APPEND args --expect-exit ${ARG_EXIT})
  endif()
  foreach(pattern IN LISTS ARG_OUTPUT)
    list(APPEND args --expect-output ${pattern})
  endforeach()
  foreach(pattern IN LISTS ARG_REJECT)
    list(APPEND args --reject-output ${pattern})
  endforeach()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  list(APPEND args --timeout ${ARG_TIMEOUT})
  if(ARG_VIDEO)
    list(APPEND args --video ${ARG_VIDEO})
  endif()
  foreach(env IN LISTS ARG_ENV)
    list(APPEND args --env ${env})
  endforeach()
  if(ARG_SCRIPT)
    get_filename_component(script ${ARG_SCRIPT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND args --script ${script})
  endif()
  add_test(NAME e2e.${name} COMMAND python3 ${RUQ_E2E_DIR}/ruqe2e.py ${args})
  math(EXPR ctest_timeout "${ARG_TIMEOUT} + 30")
  set_tests_properties(e2e.${name} PROPERTIES TIMEOUT ${ctest_timeout} LABELS e2e)
  foreach(feature IN LISTS ARG_REQUIRES)
    if(feature IN_LIST ZV_E2E_MISSING)
      set_tests_properties(e2e.${name} PROPERTIES DISABLED ON)
    endif()
  endforeach()
endfunction()
