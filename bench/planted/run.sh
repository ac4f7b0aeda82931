#!/usr/bin/env bash
# What names another user plants in a shared log folder (1777) cost each
# given build of `notation-tarnwick` (for example the one before a change and
# the one after it), as root, which gives the planted names to uid 65534:
#   - history: the user's _006.._009 full and _010 half full, an empty file
#     planted under the successor of the user's newest file before each of
#     five runs; what is left of the user's files;
#   - hyperfine of get-plugin-metadata with an empty folder, with 20,000
#     names planted above the user's file, with those names and the planter
#     (planter.c) planting the successor of each new file as it appears, and
#     with the 20,000 names and a first line that rolls; and how many of the
#     runs' lines were written.
# Results go to build/bench/planted/.
#
#   RUNS=20 bench/planted/run.sh build/before/.../notation-tarnwick build/rel/.../notation-tarnwick
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../../build/bench/planted"
mkdir -p "$out"
cc -O2 -o "$out/planter" "$here/planter.c"
stem=Tarnwick.Korvanes.Notation
runs="${RUNS:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

n=0
for exe in "$@"; do
  n=$((n + 1))
  echo "== $n: $exe"
  d="$work/history-$n"
  mkdir -p "$d"; chmod 1777 "$d"
  for s in 006 007 008 009; do head -c 10485000 /dev/zero | tr '\0' x >"$d/${stem}_$s.txt"; done
  head -c 5242880 /dev/zero | tr '\0' x >"$d/${stem}_010.txt"
  for _ in 1 2 3 4 5; do
    newest=$(find "$d" -maxdepth 1 -user root -name "${stem}_*.txt" | sed 's/.*_\([0-9]*\)\.txt/\1/' | sort -n | tail -1)
    next="$d/${stem}_$(printf %03d $((10#$newest + 1))).txt"
    [ -e "$next" ] || { touch "$next"; chown 65534:65534 "$next"; }
    TARNWICK_LOG_FILE_DIRECTORY="$d" "$exe" get-plugin-metadata >/dev/null
  done
  echo "history: $(find "$d" -maxdepth 1 -user root -type f | wc -l) own files," \
    "$(find "$d" -maxdepth 1 -user root -type f -printf '%s\n' | awk '{s += $1} END {print s}') bytes"
  rm -rf "$d"

  mkdir -p "$work/empty-$n"
  python3 "$here/plant.py" "$work/planted-$n" 20000
  python3 "$here/plant.py" "$work/planter-$n" 20000 successor
  python3 "$here/plant.py" "$work/roll-$n" 20000
  "$out/planter" "$work/planter-$n" &
  planter=$!
  sleep 0.5
  reset="find $work/roll-$n -maxdepth 1 -user root -type f -delete; head -c 10485660 /dev/zero >$work/roll-$n/$stem.txt"
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$out/results-$n.json" \
    -n "empty folder" "env TARNWICK_LOG_FILE_DIRECTORY=$work/empty-$n $exe get-plugin-metadata" \
    -n "20,000 planted" "env TARNWICK_LOG_FILE_DIRECTORY=$work/planted-$n $exe get-plugin-metadata" \
    -n "20,000 planted and the planter" "env TARNWICK_LOG_FILE_DIRECTORY=$work/planter-$n $exe get-plugin-metadata"
  hyperfine --warmup 1 --runs "$runs" --prepare "$reset" --export-json "$out/roll-$n.json" \
    -n "20,000 planted, a roll" "env TARNWICK_LOG_FILE_DIRECTORY=$work/roll-$n $exe get-plugin-metadata"
  kill "$planter"
  for f in planted planter; do
    lines=$(find "$work/$f-$n" -maxdepth 1 -user root -type f -exec cat {} + | grep -c ' INF ' || true)
    echo "$f: $lines of $((2 * (runs + 2))) lines written"
  done
done
