#!/usr/bin/env bash
# Measures the whole-process start-up of `notation-tarnwick get-plugin-metadata`
# (Release build) against two references in one hyperfine run: /bin/true and
# the start-up floor (a C program that loads the same shared libraries and
# prints "{}"). Results go to build/bench/startup/ as Markdown and JSON.
#
#   RUNS=2000 WARMUP=100 bench/startup/run.sh [extra hyperfine arguments]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench"
out="$build/startup"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTARNWICK_BUILD_BENCH=ON -DTARNWICK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target notation-tarnwick startup_floor >/dev/null

plugin="$build/Tarnwick.Korvanes.Notation/notation-tarnwick"
floor="$build/bench/startup/startup_floor"
mkdir -p "$out"

echo "shared libraries loaded:"
for exe in "$floor" "$plugin"; do
  printf '  %s: %s\n' "$(basename "$exe")" \
    "$(readelf -d "$exe" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
done

hyperfine --shell=none --warmup "${WARMUP:-100}" --runs "${RUNS:-2000}" \
  --export-markdown "$out/results.md" --export-json "$out/results.json" \
  "$@" \
  -n true /bin/true \
  -n floor "$floor" \
  -n get-plugin-metadata "$plugin get-plugin-metadata"

# Medians and their ratios to the floor.
python3 - "$out/results.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
floor = results["floor"]["median"]
for name, r in results.items():
    print(f"{name:22} median {r['median'] * 1e6:8.0f} us   {r['median'] / floor:5.2f} x floor")
PY
