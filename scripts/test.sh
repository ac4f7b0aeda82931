#!/usr/bin/env bash
# Sets up the machine, builds everything and runs all tests in the builds that
# users make and the one developers need: a Release build with g++, a Release
# build with clang, and a Debug build under AddressSanitizer and
# UndefinedBehaviorSanitizer. Warnings are errors in all three. The g++ build
# also runs the tests that reach libcurl on a libcurl reporting another
# version (tests/CMakeLists.txt); the clang build takes the same path on the
# same libcurl, so it does not. The clang and sanitizer builds compile the
# libraries in batches of files (TARNWICK_UNITY_BUILD); the g++ build compiles
# them one file at a time, as users build.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)
strict=(-G Ninja -DTARNWICK_WARNINGS_AS_ERRORS=ON -DTARNWICK_BUILD_TESTS=ON)

run_build() {  # <build dir> <cmake arguments...>
  local dir=$1
  shift
  echo "== $dir"
  cmake -S . -B "$dir" "${strict[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

./scripts/check-format.sh

run_build build/gcc-release -DCMAKE_BUILD_TYPE=Release
CC=clang CXX=clang++ run_build build/clang-release -DCMAKE_BUILD_TYPE=Release \
  -DTARNWICK_UNPINNED_LIBCURL_RERUN=OFF -DTARNWICK_UNITY_BUILD=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build build/asan -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON -DTARNWICK_UNITY_BUILD=ON
