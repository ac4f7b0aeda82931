# Warnings for our own targets only, through an interface target. They become
# errors only where developers and CI ask for it, so that a user's newer or
# other compiler never fails the build on a new diagnostic.
option(TARNWICK_WARNINGS_AS_ERRORS "Treat compiler warnings in our own targets as errors" OFF)
add_library(tarnwick_warnings INTERFACE)
target_compile_options(tarnwick_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
if(TARNWICK_WARNINGS_AS_ERRORS)
  target_compile_options(tarnwick_warnings INTERFACE -Werror)
endif()

add_library(tarnwick_flags INTERFACE)
target_compile_features(tarnwick_flags INTERFACE cxx_std_20)
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_definitions(tarnwick_flags INTERFACE _GLIBCXX_ASSERTIONS)
endif()

option(TARNWICK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TARNWICK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Executables are linked at a fixed address: instrumented code carries
  # about a million relative relocations per executable (every instrumented
  # global has a descriptor of pointers), and applying them at every start
  # cost a quarter of the 0.3 s of CPU that a process of this build takes to
  # start and end. The tests start thousands of such processes.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# Files a unity batch holds, for the product code and the test code alike.
set(TARNWICK_UNITY_BATCH_SIZE 16)

# The product libraries can compile in batches of files (a unity build): each
# batch reads nlohmann/json, OpenSSL, libcurl and the standard headers once
# and generates their common templates once. Off by
# default, so that what users build compiles every file alone, which also
# shows an include a file lacks but a batch hid; the test command turns it on
# for its clang and sanitizer builds. A file whose names collide with
# another's is kept out of the batches with SKIP_UNITY_BUILD_INCLUSION.
option(TARNWICK_UNITY_BUILD "Compile the product code in batches of files" OFF)
function(tarnwick_product_code target)
  if(TARNWICK_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${TARNWICK_UNITY_BATCH_SIZE})
  endif()
endfunction()

# Collects the sources of one library folder: every .cc file except tests.
function(tarnwick_collect_sources out_var dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${dir}/*.cc")
  list(FILTER all EXCLUDE REGEX "_test\\.cc$")
  set(${out_var} ${all} PARENT_SCOPE)
endfunction()

# libFuzzer targets (fuzz/): clang only. Every library is instrumented for
# coverage, AddressSanitizer (with leak checks) and UndefinedBehaviorSanitizer;
# the fuzz executables link libFuzzer's driver.
option(TARNWICK_FUZZ "Build the libFuzzer targets (clang) and the 'fuzz' target that runs them" OFF)
if(TARNWICK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TARNWICK_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
