#!/usr/bin/env bash
# Frontend mode, whole processes, against the local test service over HTTPS
# (Release build), compared in one hyperfine run per link delay with the
# same HTTP work done by curl:
#   sign:  `notation-tarnwick generate-signature` (hash-signing POST; chain
#          download) against one curl process doing the POST and, with
#          --next, the chain download (curl keeps the connection for both);
#   both:  `describe-key` then `generate-signature` against one curl process
#          for the policy query plus the curl process above.
# curl replays the URLs, headers and bodies the plugin sent (taken from the
# service's request log), TLS verified against the service's CA. Each side
# runs as one bash script (the same interpreter start on both sides). With a
# delay, both sides reach the service through delay_proxy.py, which holds
# each chunk that long in each direction (a round trip costs twice the
# delay). Results go to build/bench/frontend/.
#
#   RUNS=100 WARMUP=10 KEY=ec-256 DELAYS="0 10" bench/frontend/run.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
config="$(mktemp)"
cat >"$config" <<'JSON'
{ "tls": true,
  "policies": [
    { "projectSlug": "bench", "signingPolicySlug": "ec-256", "keyType": "Ecdsa", "keySizeInBits": 256 },
    { "projectSlug": "bench", "signingPolicySlug": "rsa-3072", "keyType": "Rsa", "keySizeInBits": 3072 } ] }
JSON
source "$here/../service_env.sh" "$config"
rm -f "$config"
out="$root/build/bench/frontend"
mkdir -p "$out"
export TARNWICK_LOG_FILE_DIRECTORY="$scratch/logs"

work="$scratch/work"
record_frontend_requests "bench/${KEY:-ec-256}" "$work"

proxy_pid=""
cleanup() {
  if [ -n "$proxy_pid" ]; then kill "$proxy_pid" 2>/dev/null || true; wait "$proxy_pid" 2>/dev/null || true; fi
  stop_service
}
trap cleanup EXIT

for delay in ${DELAYS:-0 10}; do
  url="$base"
  if [ "$delay" != 0 ]; then
    proxy_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    coproc PROXY { exec python3 "$here/delay_proxy.py" "$proxy_port" "$(jq -r .port "$info")" "$delay"; }
    proxy_pid=$PROXY_PID
    read -r _ <&"${PROXY[0]}"
    url="https://127.0.0.1:$proxy_port"
  fi
  export TARNWICK_API_URL="$url/api/"
  curl_args="-sf --compressed --cacert \"$SSL_CERT_FILE\" -H \"$auth\""
  printf '%s\n' "\"$plugin\" generate-signature <\"$work/sign.json\" >/dev/null" >"$work/plugin-sign.sh"
  printf '%s\n' \
    "\"$plugin\" describe-key <\"$work/describe.json\" >/dev/null" \
    "\"$plugin\" generate-signature <\"$work/sign.json\" >/dev/null" >"$work/plugin-both.sh"
  printf '%s\n' \
    "curl $curl_args -H 'Accept: application/json' \\" \
    "  -H 'Content-Type: application/json; charset=utf-8' --data-binary @\"$work/sign-body.json\" \\" \
    "  \"$url$(target SignHash)\" \\" \
    "  --next $curl_args -H 'Accept: application/x-pkcs7-certificates' \\" \
    "  \"$url$(target Chain)\" >/dev/null" >"$work/curl-sign.sh"
  printf '%s\n' \
    "curl $curl_args -H 'Accept: application/json' \"$url$(target MySigningPolicies)\" >/dev/null" \
    "bash \"$work/curl-sign.sh\"" >"$work/curl-both.sh"
  for script in plugin-sign plugin-both curl-sign curl-both; do
    bash "$work/$script.sh" || { echo "$script fails" >&2; exit 1; }
  done

  hyperfine --shell=none --warmup "${WARMUP:-10}" --runs "${RUNS:-100}" \
    --export-markdown "$out/results-${delay}ms.md" --export-json "$out/results-${delay}ms.json" \
    -n "curl sign" "bash $work/curl-sign.sh" \
    -n "plugin sign" "bash $work/plugin-sign.sh" \
    -n "curl both" "bash $work/curl-both.sh" \
    -n "plugin both" "bash $work/plugin-both.sh"
  echo "delay ${delay} ms each way:"
  python3 - "$out/results-${delay}ms.json" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
for case in ("sign", "both"):
    c, p = r["curl " + case], r["plugin " + case]
    print(f"  {case:5} curl {c * 1e3:8.1f} ms   plugin {p * 1e3:8.1f} ms   ratio {p / c:5.2f}")
PY
  if [ -n "$proxy_pid" ]; then kill "$proxy_pid"; wait "$proxy_pid" 2>/dev/null || true; proxy_pid=""; fi
done
