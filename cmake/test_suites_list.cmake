# Run after each build of a test binary (see test_suites.cmake): lists the
# binary's test suites and writes CTEST_FILE, which adds one CTest test per
# suite and sets TEST_LIST to their names.
#
# Takes TEST_EXECUTABLE, TEST_PREFIX, TEST_EXCLUDE (GoogleTest patterns
# joined by ":"), TESTS_PER_PROCESS, TEST_WORKING_DIRECTORY, TEST_LIST and
# CTEST_FILE. Each CTest test names its tests one by one in its filter.
cmake_minimum_required(VERSION 3.25)

set(list_filter)
if(TEST_EXCLUDE)
  set(list_filter "--gtest_filter=-${TEST_EXCLUDE}")
endif()
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests ${list_filter}
  WORKING_DIRECTORY "${TEST_WORKING_DIRECTORY}"
  TIMEOUT 60
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}${errors}")
endif()

# A suite is a line that does not start with a blank and whose first word
# ends with "." ("Suite.", "Prefix/Suite.", "Suite/0.  # TypeParam = int");
# its tests follow, indented, each name perhaps followed by a comment.
string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(suites)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(APPEND suites "${suite}")
    set(tests_${key})
  elseif(line MATCHES "^  ([^ ]+)" AND suites)
    list(APPEND tests_${key} "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

# A suite of more than TESTS_PER_PROCESS tests runs in parts of at most that
# many, named "<suite>#<part>", so that no long suite holds up the others.
set(content "")
set(names)
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  list(LENGTH tests_${key} count)
  if(count EQUAL 0)
    continue()
  endif()
  math(EXPR parts "(${count} + ${TESTS_PER_PROCESS} - 1) / ${TESTS_PER_PROCESS}")
  math(EXPR last "${parts} - 1")
  foreach(part RANGE ${last})
    math(EXPR first "${part} * ${TESTS_PER_PROCESS}")
    list(SUBLIST tests_${key} ${first} ${TESTS_PER_PROCESS} tests)
    list(JOIN tests ":" filter)
    set(name "${TEST_PREFIX}${suite}")
    if(parts GREATER 1)
      math(EXPR number "${part} + 1")
      string(APPEND name "#${number}")
    endif()
    string(APPEND content
      "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIRECTORY}]==])\n")
    list(APPEND names "[==[${name}]==]")
  endforeach()
endforeach()
list(JOIN names " " names)
string(APPEND content "set(${TEST_LIST} ${names})\n")
file(WRITE "${CTEST_FILE}" "${content}")
