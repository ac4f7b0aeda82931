#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer with leak checks,
# UndefinedBehaviorSanitizer) in build/fuzz and runs each fuzzer for a
# bounded time from the committed seeds; exits non-zero on any finding.
#
#   FUZZ_SECONDS=60 scripts/fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWICK_FUZZ=ON -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_FUZZ_SECONDS="${FUZZ_SECONDS:-60}" >/dev/null
cmake --build build/fuzz -j "${JOBS:-4}" --target fuzz
