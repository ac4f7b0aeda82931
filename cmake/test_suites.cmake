# Registers a GoogleTest binary with CTest one test suite at a time: each
# suite of the binary is one CTest test named after it, which runs the
# suite's tests one after another in one process (a filter names each of
# them), and whose output on failure names each test that failed. A suite of
# more than TARNWICK_TESTS_PER_PROCESS tests is split into parts of that many,
# "<suite>#1", "<suite>#2", ..., so that a long suite does not hold up the
# run.
#
# A process per suite rather than per test: a process of the sanitizer
# build costs about 0.3 s of CPU to start and to check for leaks at its end,
# and many suites set up costly fixtures (keys, certificates, a signing
# service) once per process. TARNWICK_CTEST_PER_TEST=ON registers every test
# on its own instead (GoogleTest's gtest_discover_tests), for a developer who
# wants to run or time single tests through CTest.
#
#   tarnwick_add_test_suites(<target>
#     [TEST_PREFIX <prefix>]      prepended to each suite's CTest name
#     [EXCLUDE <pattern>...]      GoogleTest patterns of tests not to run
#     [PROPERTIES <name> <value>...])  set on every suite's CTest test
#
# The suites are listed after each build of the target (as
# gtest_discover_tests does), so that CTest always sees the binary's current
# suites.
option(TARNWICK_CTEST_PER_TEST "Register every GoogleTest test as a CTest test of its own" OFF)
# Four tests a process: most suites are smaller; the largest (the end-to-end
# backend tests, which wait out real 5 s lock bounds) are split so that a
# part takes well under a minute even under the sanitizers.
set(TARNWICK_TESTS_PER_PROCESS 4)
include(GoogleTest)

set(TARNWICK_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_suites_list.cmake)

function(tarnwick_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX" "EXCLUDE;PROPERTIES")
  list(JOIN arg_EXCLUDE ":" exclude)
  if(TARNWICK_CTEST_PER_TEST)
    set(filter)
    if(exclude)
      set(filter TEST_FILTER "-${exclude}")
    endif()
    gtest_discover_tests(${target} TEST_PREFIX "${arg_TEST_PREFIX}" ${filter}
      DISCOVERY_TIMEOUT 60 PROPERTIES ${arg_PROPERTIES})
    return()
  endif()

  # Distinct files for each registration of the same target (a rerun).
  string(MAKE_C_IDENTIFIER "${target}_${arg_TEST_PREFIX}" id)
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${id}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${id}_include.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "TEST_PREFIX=${arg_TEST_PREFIX}"
      -D "TEST_EXCLUDE=${exclude}"
      -D "TESTS_PER_PROCESS=${TARNWICK_TESTS_PER_PROCESS}"
      -D "TEST_WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}"
      -D "TEST_LIST=${id}_SUITES"
      -D "CTEST_FILE=${suites_file}"
      -P "${TARNWICK_TEST_SUITES_SCRIPT}"
    VERBATIM)

  # The properties may hold generator expressions, so they are written here
  # rather than by the listing script.
  set(properties)
  foreach(item IN LISTS arg_PROPERTIES)
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS \"${suites_file}\")
  include(\"${suites_file}\")
  if(${id}_SUITES)
    set_tests_properties(\${${id}_SUITES} PROPERTIES${properties})
  endif()
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
