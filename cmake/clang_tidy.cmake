# The `tidy` target: runs clang-tidy with the checks of .clang-tidy over the
# sources of the three libraries and the executable (not the tests), from this
# build's compile_commands.json. Any finding fails the target. It takes
# minutes, so no other target depends on it.
find_program(TARNWICK_RUN_CLANG_TIDY NAMES run-clang-tidy-14 run-clang-tidy)
find_program(TARNWICK_CLANG_TIDY NAMES clang-tidy-14 clang-tidy)
if(TARNWICK_RUN_CLANG_TIDY AND TARNWICK_CLANG_TIDY)
  cmake_host_system_information(RESULT tarnwick_tidy_jobs QUERY NUMBER_OF_LOGICAL_CORES)
  add_custom_target(tidy
    COMMAND ${TARNWICK_RUN_CLANG_TIDY} -quiet -j ${tarnwick_tidy_jobs}
            -clang-tidy-binary ${TARNWICK_CLANG_TIDY} -p ${CMAKE_BINARY_DIR}
            "${PROJECT_SOURCE_DIR}/(base_library|service_clients|Tarnwick\\.Korvanes\\.Notation)/.*\\.cc$"
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    USES_TERMINAL
    VERBATIM)
else()
  add_custom_target(tidy
    COMMAND ${CMAKE_COMMAND} -E echo "clang-tidy not found: install clang-tidy-14"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
