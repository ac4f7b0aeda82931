# Sourced by the whole-process benchmarks: builds the plugin and the test
# service (Release, build/bench-service), starts tarnwick-test-service over
# HTTPS on 127.0.0.1 with the configuration file "$1" in a scratch state
# directory, and exports the plugin's settings for it. Sets `plugin`,
# `state`, `info` and `scratch`; the service is stopped and the scratch
# directory removed when the sourcing script exits.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench-service"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j 4 --target notation-tarnwick tarnwick-test-service >/dev/null
plugin="$build/Tarnwick.Korvanes.Notation/notation-tarnwick"

scratch="$(mktemp -d)"
state="$scratch/service"
service_pid=""
stop_service() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap stop_service EXIT
"$build/tests/test_service/tarnwick-test-service" --state-dir "$state" --config "$1" \
  --key-cache "$build/test-key-cache" >"$scratch/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 1 600); do
  [ -s "$state/port" ] && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$scratch/service.log" >&2; exit 1; }
  sleep 0.1
done
info="$state/service.json"

for name in $(env | sed -n 's/^\(TARNWICK_[A-Z_]*\)=.*/\1/p'); do unset "$name"; done
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export NO_PROXY=127.0.0.1 no_proxy=127.0.0.1
export TARNWICK_API_URL="$(jq -r .apiUrl "$info")"
export TARNWICK_ORGANIZATION_ID="$(jq -r .organizationId "$info")"
export TARNWICK_API_TOKEN="$(jq -r .apiToken "$info")"
export SSL_CERT_FILE="$state/ca.pem"
export TMPDIR="$scratch/tmp"
mkdir -p "$TMPDIR"

# Prints the medians of a hyperfine JSON export and their ratio to the
# command named "$2".
print_medians() {
  python3 - "$1" "$2" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
reference = results[sys.argv[2]]["median"]
for name, r in results.items():
    print(f"{name:28} median {r['median'] * 1e3:9.1f} ms   {r['median'] / reference:5.2f} x {sys.argv[2]}")
PY
}

# Writes the requests of `describe-key` and `generate-signature` for the key
# ID "$1" into the folder "$2" (describe.json, sign.json), runs each once and
# keeps what the plugin sent for curl to replay: the hash-signing body
# (sign-body.json) and, through `target OPERATION`, each operation's target.
# Sets `base` (the service's URL without the trailing "/") and `auth` (the
# bearer-token header).
record_frontend_requests() {
  local key="$1" keySpec
  mkdir -p "$2"
  requests="$2/requests.json"
  jq -cn --arg keyId "$key" '{contractVersion: "1.0", keyId: $keyId}' >"$2/describe.json"
  keySpec="$("$plugin" describe-key <"$2/describe.json" | jq -r .keySpec)"
  jq -cn --arg keyId "$key" --arg keySpec "$keySpec" --arg payload "$(printf 'bench payload' | base64 -w0)" \
    '{contractVersion: "1.0", keyId: $keyId, keySpec: $keySpec, hashAlgorithm: "SHA-256", payload: $payload}' \
    >"$2/sign.json"
  "$plugin" generate-signature <"$2/sign.json" >/dev/null
  base="$(jq -r .baseUrl "$info")"
  base="${base%/}"
  curl -sf --cacert "$SSL_CERT_FILE" "$base/__admin/requests" >"$requests"
  jq -j '[.[] | select(.operation == "SignHash")][0].body' "$requests" >"$2/sign-body.json"
  auth="Authorization: Bearer $TARNWICK_API_TOKEN"
}
target() { jq -r --arg op "$1" '[.[] | select(.operation == $op)][0].target' "$requests"; }
