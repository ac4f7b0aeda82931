#!/usr/bin/env bash
# describe-key plus generate-signature in frontend mode, whole processes,
# against the local test service over HTTPS (Release build), compared in one
# hyperfine run with the same HTTP work done by curl:
#   plugin: `notation-tarnwick describe-key`, then `notation-tarnwick
#           generate-signature` (policy query; hash-signing POST; chain
#           download), with the default settings (file log at Information);
#   curl:   one process for the policy query, one for the hash-signing POST
#           and, with --next, the chain download: the same URLs, headers and
#           bodies the plugin sent (taken from the service's request log),
#           TLS verified against the service's CA.
# Each side runs as one bash script (the same interpreter start on both
# sides). Results go to build/bench/frontend/.
#
#   RUNS=200 WARMUP=20 KEY=ec-256 bench/frontend/run.sh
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

key="bench/${KEY:-ec-256}"
work="$scratch/work"
mkdir -p "$work"
jq -cn --arg keyId "$key" '{contractVersion: "1.0", keyId: $keyId}' >"$work/describe.json"
keySpec="$("$plugin" describe-key <"$work/describe.json" | jq -r .keySpec)"
jq -cn --arg keyId "$key" --arg keySpec "$keySpec" --arg payload "$(printf 'bench payload' | base64 -w0)" \
  '{contractVersion: "1.0", keyId: $keyId, keySpec: $keySpec, hashAlgorithm: "SHA-256", payload: $payload}' \
  >"$work/sign.json"
"$plugin" generate-signature <"$work/sign.json" >/dev/null

# What the plugin sent, replayed by curl.
base="$(jq -r .baseUrl "$info")"
base="${base%/}"
curl -sf --cacert "$SSL_CERT_FILE" "$base/__admin/requests" >"$work/requests.json"
target() { jq -r --arg op "$1" '[.[] | select(.operation == $op)][0].target' "$work/requests.json"; }
jq -j '[.[] | select(.operation == "SignHash")][0].body' "$work/requests.json" >"$work/sign-body.json"
auth="Authorization: Bearer $TARNWICK_API_TOKEN"

printf '%s\n' \
  "\"$plugin\" describe-key <\"$work/describe.json\" >/dev/null" \
  "\"$plugin\" generate-signature <\"$work/sign.json\" >/dev/null" >"$work/plugin.sh"
printf '%s\n' \
  "curl -sf --compressed --cacert \"$SSL_CERT_FILE\" -H \"$auth\" -H 'Accept: application/json' \\" \
  "  \"$base$(target MySigningPolicies)\" >/dev/null" \
  "curl -sf --compressed --cacert \"$SSL_CERT_FILE\" -H \"$auth\" -H 'Accept: application/json' \\" \
  "  -H 'Content-Type: application/json; charset=utf-8' --data-binary @\"$work/sign-body.json\" \\" \
  "  \"$base$(target SignHash)\" \\" \
  "  --next -sf --compressed --cacert \"$SSL_CERT_FILE\" -H \"$auth\" \\" \
  "  \"$base$(target Chain)\" >/dev/null" >"$work/curl.sh"
bash "$work/plugin.sh" && bash "$work/curl.sh" || { echo "a benchmarked command fails" >&2; exit 1; }

hyperfine --shell=none --warmup "${WARMUP:-20}" --runs "${RUNS:-200}" \
  --export-markdown "$out/results.md" --export-json "$out/results.json" \
  -n curl "bash $work/curl.sh" \
  -n plugin "bash $work/plugin.sh"
print_medians "$out/results.json" curl
