# Warnings as errors for our own targets only, through an interface target.
add_library(tarnwick_warnings INTERFACE)
target_compile_options(tarnwick_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Werror)

add_library(tarnwick_flags INTERFACE)
target_compile_features(tarnwick_flags INTERFACE cxx_std_20)
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_definitions(tarnwick_flags INTERFACE _GLIBCXX_ASSERTIONS)
endif()

option(TARNWICK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TARNWICK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Collects the sources of one library folder: every .cc file except tests.
function(tarnwick_collect_sources out_var dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${dir}/*.cc")
  list(FILTER all EXCLUDE REGEX "_test\\.cc$")
  set(${out_var} ${all} PARENT_SCOPE)
endfunction()
