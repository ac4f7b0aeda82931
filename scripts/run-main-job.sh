#!/usr/bin/env bash
# The plugin's main job on a fresh Debian 12 machine, the whole road:
#   1. install the build's packages (scripts/setup.sh);
#   2. build the plugin, the local test signing service and the independent
#      signature verifier (Release, build/main-job);
#   3. `cmake --install` the plugin into a scratch Notation plugin directory
#      (XDG_CONFIG_HOME) and build the `notation plugin install --file` archive;
#   4. start tarnwick-test-service over HTTPS on 127.0.0.1 with an RSA-3072 and
#      an EC-256 signing policy;
#   5. run the installed plugin: get-plugin-metadata, then describe-key and
#      generate-signature in frontend mode (key ID "<project>/<policy>") and in
#      backend mode (key ID = a communication-channel directory made from the
#      service's channel input), printing each response;
#   6. verify every signature and its certificate chain with OpenSSL alone.
# Exits non-zero on the first failure. Scratch files are removed at the end;
# KEEP=1 keeps them (the path is printed).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
./scripts/setup.sh

build="$root/build/main-job"
echo "== building (Release) in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" \
  --target notation-tarnwick tarnwick-test-service tarnwick-verify-signature package >/dev/null

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-main-job-XXXXXX")"
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  if [ "${KEEP:-0}" = 1 ]; then echo "scratch files kept in $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT

echo "== installing into a scratch Notation plugin directory"
export XDG_CONFIG_HOME="$scratch/config"
cmake --install "$build" | sed 's/^/   /'
plugin="$XDG_CONFIG_HOME/notation/plugins/tarnwick/notation-tarnwick"
[ -f "$plugin" ] && [ ! -L "$plugin" ] && [ -x "$plugin" ] || { echo "not installed: $plugin" >&2; exit 1; }
echo "   package for 'notation plugin install --file':"
for archive in "$build"/notation-tarnwick_*.tar.gz; do
  echo "   $(basename "$archive"): $(tar -tzf "$archive" | tr '\n' ' ')"
done

echo "== starting tarnwick-test-service"
state="$scratch/service"
cat >"$scratch/service-config.json" <<'JSON'
{
  "tls": true,
  "policies": [
    { "projectSlug": "demo-project", "signingPolicySlug": "rsa-3072", "keyType": "Rsa", "keySizeInBits": 3072 },
    { "projectSlug": "demo-project", "signingPolicySlug": "ec-256", "keyType": "Ecdsa", "keySizeInBits": 256 }
  ]
}
JSON
# Signing keys are generated on the first start and reused from the cache.
"$build/tests/test_service/tarnwick-test-service" --state-dir "$state" \
  --config "$scratch/service-config.json" --key-cache "$build/test-key-cache" \
  >"$scratch/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 1 600); do
  [ -s "$state/port" ] && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$scratch/service.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$state/port" ] || { echo "the test service did not start" >&2; exit 1; }
info="$state/service.json"
echo "   listening at $(jq -r .baseUrl "$info")"

# The plugin's configuration, as a Notation user would set it.
for name in $(env | sed -n 's/^\(TARNWICK_[A-Z_]*\)=.*/\1/p'); do unset "$name"; done
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export NO_PROXY=127.0.0.1 no_proxy=127.0.0.1
export TARNWICK_API_URL="$(jq -r .apiUrl "$info")"
export TARNWICK_ORGANIZATION_ID="$(jq -r .organizationId "$info")"
export TARNWICK_API_TOKEN="$(jq -r .apiToken "$info")"
export SSL_CERT_FILE="$state/ca.pem"
export TMPDIR="$scratch/tmp" TARNWICK_LOG_FILE_DIRECTORY="$scratch/logs"
mkdir -p "$TMPDIR"

# Runs the installed plugin like Notation: one argument, the request on
# standard input, the response on standard output.
run() {
  local command="$1" request="$2" response="$3"
  echo "-- $command"
  [ -z "$request" ] || echo "   request:  $(cat "$request")"
  if ! "$plugin" "$command" <"${request:-/dev/null}" >"$response" 2>"$response.err"; then
    echo "   FAILED:" >&2
    cat "$response.err" >&2
    echo >&2
    exit 1
  fi
  echo "   response:"
  sed 's/^/   /' "$response"
  echo
}

work="$scratch/requests"
mkdir -p "$work"
run get-plugin-metadata "" "$work/metadata.json"

payload="$(printf '%s' '{"targetArtifact":{"mediaType":"application/vnd.oci.image.manifest.v1+json","digest":"sha256:3bbe8b8f5d3c8b1f19a3d7b2bb0c6e6f5c9f3b1b8d1e6b0e1a6c3f4d2e1b0a9c","size":1024}}' | base64 -w0)"
signatures=0
sign_and_verify() {
  local mode="$1" keyId="$2" name="$3"
  jq -cn --arg keyId "$keyId" '{contractVersion: "1.0", keyId: $keyId}' >"$work/$name-describe.json"
  run describe-key "$work/$name-describe.json" "$work/$name-describe.out.json"
  local keySpec hash
  keySpec="$(jq -r .keySpec "$work/$name-describe.out.json")"
  case "$keySpec" in
    RSA-*) hash=SHA-384 ;;
    *) hash=SHA-256 ;;
  esac
  jq -cn --arg keyId "$keyId" --arg keySpec "$keySpec" --arg hash "$hash" --arg payload "$payload" \
    '{contractVersion: "1.0", keyId: $keyId, keySpec: $keySpec, hashAlgorithm: $hash, payload: $payload}' \
    >"$work/$name-sign.json"
  run generate-signature "$work/$name-sign.json" "$work/$name-sign.out.json"
  echo "   $mode: $("$build/tarnwick-verify-signature" "$work/$name-sign.json" "$work/$name-sign.out.json")"
  signatures=$((signatures + 1))
}

echo "== frontend mode (the service's REST API with the API token)"
for policy in $(jq -r '.policies[] | .keyId' "$info"); do
  sign_and_verify frontend "$policy" "frontend-${policy##*/}"
done

echo "== backend mode (communication channels)"
count="$(jq '.policies | length' "$info")"
for i in $(seq 0 $((count - 1))); do
  channel="$scratch/channels/$(jq -r ".policies[$i].signingPolicySlug" "$info")"
  mkdir -p "$channel"
  directory="$(jq -r ".policies[$i].directory" "$info")"
  case "$directory" in /*) ;; *) directory="$state/$directory" ;; esac
  cp "$directory/channel-input.json" "$channel/KorvaneInputParameters.json"
  sign_and_verify backend "$channel" "backend-$(basename "$channel")"
  echo "   channel output line: $(tr -d '\r' <"$channel/KorvaneOutput.json")"
done

echo "== done: $signatures signatures verified; the plugin wrote $(cat "$scratch"/logs/*.txt | wc -l) log lines"
