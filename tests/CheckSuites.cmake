# Fails when a test program holds a suite that no CTest test runs: add_wine_gtest registers
# one test per suite named in SUITES (or RUN_ELSEWHERE, for suites that tests of their own
# run), so a suite left out of both would never run, and nothing else would say so.
# usage: cmake -DEMULATOR=... -DPROGRAM=... "-DSUITES=a;b" "-DRUN_ELSEWHERE=c" -P CheckSuites.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}")
endif()
string(REPLACE "\r" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(listed "")
foreach(line IN LISTS lines)
  # A suite's line starts in the first column: "Suite.", "Prefix/Suite." or "Suite/0.", with
  # a "  # TypeParam = ..." comment for typed suites; its tests follow, indented.
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
    # add_wine_gtest's filter takes "Suite.*" and "*/Suite.*": a typed suite's index and a
    # parameterised suite's instantiation prefix do not name the suite.
    string(REGEX REPLACE "/[0-9]+$" "" suite "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^.*/" "" suite "${suite}")
    list(APPEND listed ${suite})
  endif()
endforeach()
list(REMOVE_DUPLICATES listed)
if(listed STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} lists no tests:\n${listing}")
endif()
set(unregistered "")
foreach(suite IN LISTS listed)
  if(NOT suite IN_LIST SUITES AND NOT suite IN_LIST RUN_ELSEWHERE)
    list(APPEND unregistered ${suite})
  endif()
endforeach()
if(unregistered)
  string(REPLACE ";" ", " unregistered "${unregistered}")
  message(FATAL_ERROR "${PROGRAM}: suites that no CTest test runs: ${unregistered}. "
                      "Name them in SUITES of its add_wine_gtest (or RUN_ELSEWHERE).")
endif()
message(STATUS "${PROGRAM}: every suite is registered (${listed})")
