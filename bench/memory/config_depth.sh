#!/usr/bin/env bash
# Peak memory (maximum resident set size, /usr/bin/time) and wall time of
# get-plugin-metadata (Release build) reading a configuration file of SIZE_MB
# whose one large string sits DEPTH arrays deep, for each DEPTH of DEPTHS:
#   skipped  under a member that is no setting ({"Other": [[..."x..."..]]})
#   setting  as a setting's value ({"ProjectSlug": [[..."x..."..]]}), whose
#            JSON text the setting then holds
# Results go to build/bench/memory/config_depth.md. PLUGIN names another
# executable to measure (for example an earlier build) instead of building.
#
#   SIZE_MB=20 DEPTHS="1 62" bench/memory/config_depth.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench"
out="$build/memory"
size_mb="${SIZE_MB:-20}"
depths="${DEPTHS:-1 62}"

plugin="${PLUGIN:-}"
if [ -z "$plugin" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTARNWICK_BUILD_BENCH=ON -DTARNWICK_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j 4 --target notation-tarnwick >/dev/null
  plugin="$build/Tarnwick.Korvanes.Notation/notation-tarnwick"
fi
mkdir -p "$out"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

run() {  # run <case> <member> <depth>
  local config="$scratch/config.json" report="$scratch/time.txt"
  python3 - "$config" "$2" "$3" "$size_mb" <<'PY'
import sys
path, member, depth, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
with open(path, "w") as f:
    f.write('{"' + member + '":' + "[" * depth + '"' + "x" * (size * 1024 * 1024) + '"'
            + "]" * depth + "}")
PY
  env -i PATH=/usr/bin:/bin HOME="$scratch" TMPDIR="$scratch" \
    TARNWICK_LOG_FILE_DIRECTORY="$scratch/logs" TARNWICK_CONFIG_FILE="$config" \
    /usr/bin/time -f "%M %e" -o "$report" "$plugin" get-plugin-metadata >/dev/null 2>&1 || true
  # The last line (time(1) puts a line about a failing exit status first).
  read -r kb seconds < <(tail -n 1 "$report")
  awk -v c="$1" -v d="$3" -v mb="$size_mb" -v kb="$kb" -v t="$seconds" \
    'BEGIN { printf "| %s | %s | %s MB | %d MB | %s s |\n", c, d, mb, kb / 1024, t }'
}

{
  echo "| string | depth | file | peak RSS | wall |"
  echo "|---|---|---|---|---|"
  for depth in $depths; do
    run skipped Other "$depth"
    run setting ProjectSlug "$depth"
  done
} | tee "$out/config_depth.md"
