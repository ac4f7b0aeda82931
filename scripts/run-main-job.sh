#!/usr/bin/env bash
# Sets up the machine, builds the plugin and runs its main job.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"
build/release/Tarnwick.Korvanes.Notation/notation-tarnwick get-plugin-metadata
echo
