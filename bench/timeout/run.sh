#!/usr/bin/env bash
# How far past a 2 s total limit a run against a stalling service ends:
# `notation-tarnwick describe-key` in frontend mode (Release build) with
# TARNWICK_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS=2 against the local test
# service, whose policy query waits 5 s before answering (longer than the
# limit, shorter than the per-attempt limit of 30 s, so only the total limit
# can end the run). The reference in the same hyperfine run is `sleep 2` with
# the same redirections, so the difference of the medians is the overshoot:
# start-up, the cut of the stalled attempt and the error document. Each run
# must end with TIMEOUT. Results go to build/bench/timeout/.
#
#   RUNS=20 bench/timeout/run.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
config="$(mktemp)"
cat >"$config" <<'JSON'
{ "tls": true,
  "policies": [ { "projectSlug": "bench", "signingPolicySlug": "ec-256", "keyType": "Ecdsa", "keySizeInBits": 256 } ],
  "faults": { "MySigningPolicies": { "delayMs": 5000 } } }
JSON
source "$here/../service_env.sh" "$config"
rm -f "$config"
out="$root/build/bench/timeout"
mkdir -p "$out"
export TARNWICK_LOG_FILE_DIRECTORY="$scratch/logs"
export TARNWICK_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS=2

work="$scratch/work"
mkdir -p "$work"
jq -cn '{contractVersion: "1.0", keyId: "bench/ec-256"}' >"$work/describe.json"
if "$plugin" describe-key <"$work/describe.json" >/dev/null 2>"$work/error.json"; then
  echo "describe-key did not fail" >&2
  exit 1
fi
echo "error document: $(tr -d '\n' <"$work/error.json")"
[ "$(jq -r .errorCode "$work/error.json")" = TIMEOUT ] || exit 1

hyperfine --shell=none --warmup 1 --runs "${RUNS:-20}" -i \
  --export-markdown "$out/results.md" --export-json "$out/results.json" \
  -n "sleep 2" "bash -c 'sleep 2 <$work/describe.json >/dev/null 2>/dev/null'" \
  -n "describe-key, 2 s limit" "bash -c '$plugin describe-key <$work/describe.json >/dev/null 2>/dev/null'"
print_medians "$out/results.json" "sleep 2"
python3 - "$out/results.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
over = [t - 2.0 for t in r["describe-key, 2 s limit"]["times"]]
ref = r["sleep 2"]["median"] - 2.0
print(f"overshoot past the limit: median {(r['describe-key, 2 s limit']['median'] - r['sleep 2']['median']) * 1e3:.1f} ms "
      f"over the reference (reference itself {ref * 1e3:.1f} ms past 2 s); "
      f"worst run {max(over) * 1e3:.1f} ms past 2 s")
PY
