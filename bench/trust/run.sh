#!/usr/bin/env bash
# Frontend mode with the default trust configuration (neither SSL_CERT_FILE
# nor SSL_CERT_DIR set), whole processes, against the local test service over
# HTTPS (Release builds):
#   - this tree's plugin,
#   - the plugin built from BASELINE (a commit, default "main"), and
#   - curl with its default CA settings doing the same HTTP work
#     (describe-key: the policy query; generate-signature: the hash-signing
#     POST and, with --next, the chain download),
# each also with SSL_CERT_FILE naming the service's CA alone, for reference.
#
# The system store is what every process here trusts by default: a scratch
# copy of /etc/ssl/certs (the bundle and its hashed links) with the test
# service's CA added to the bundle and linked by `openssl rehash`, mounted
# over /etc/ssl/certs in a private mount namespace (unshare -m, so root is
# needed) for the measurements only. Nothing is compiled differently and no
# setting points anywhere else: the plugins and curl use the locations
# compiled into libcurl, as on a user's machine; the rest of the machine
# keeps its store.
#
# Measured: instructions of each whole process (valgrind --tool=callgrind,
# loader and exit included), then timings in pairs: ROUNDS rounds, each
# running every command once in a fresh random order, so that load changes
# hit all alike; medians and the median of the per-round ratios. Results go
# to build/bench/trust/.
#
#   ROUNDS=60 BASELINE=main bench/trust/run.sh     (CALLGRIND=0: timings only)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ "${1:-}" = --in-store ]; then
  # Inside the mount namespace, with the scratch store on /etc/ssl/certs.
  cd "$work"
  # Under valgrind a process that loads the whole bundle may need more than
  # the default 30 s per attempt on a loaded machine.
  export TARNWICK_HTTP_REQUEST_TIMEOUT_IN_SECONDS=600 TARNWICK_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS=600
  echo "trusted by default: $(grep -c 'BEGIN CERTIFICATE' /etc/ssl/certs/ca-certificates.crt)" \
    "certificates in the bundle, $(find /etc/ssl/certs -maxdepth 1 -name '????????.*' | wc -l)" \
    "hashed links"
  for name in $(cat commands.txt); do
    bash "cmd/$name.sh" >/dev/null || { echo "$name fails" >&2; exit 1; }
  done
  for name in $(cat commands.txt); do
    [ "${CALLGRIND:-1}" = 0 ] && break
    sed "s|^exec |exec valgrind --tool=callgrind --callgrind-out-file=$out/callgrind.$name |" \
      "cmd/$name.sh" >"cmd/$name.callgrind.sh"
    bash "cmd/$name.callgrind.sh" >/dev/null 2>"$out/valgrind.$name.log" ||
      { cat "$out/valgrind.$name.log" >&2; exit 1; }
  done
  [ "${CALLGRIND:-1}" = 0 ] || python3 - "$out" $(cat commands.txt) <<'PY'
import sys
out, names = sys.argv[1], sys.argv[2:]
def total(name):
    for line in open(f"{out}/callgrind.{name}"):
        if line.startswith("summary:"):
            return int(line.split()[1])
counts = {name: total(name) for name in names}
print("instructions (callgrind, whole process):")
for name in names:
    side, rest = name.split(".", 1)
    line = f"  {name:34} {counts[name] / 1e6:7.1f} M"
    for other in ("baseline", "curl"):
        if other != side and f"{other}.{rest}" in counts:
            line += f"   {counts[name] / counts[f'{other}.{rest}']:5.2f} x {other}"
    print(line)
PY
  python3 "$here/paired.py" "${ROUNDS:-60}" "$out/paired.json" $(cat commands.txt)
  exit 0
fi

[ "$(id -u)" = 0 ] || { echo "needs root for its private mount namespace" >&2; exit 1; }
config="$(mktemp)"
cat >"$config" <<'JSON'
{ "tls": true,
  "policies": [ { "projectSlug": "bench", "signingPolicySlug": "ec-256", "keyType": "Ecdsa", "keySizeInBits": 256 } ] }
JSON
source "$here/../service_env.sh" "$config"
rm -f "$config"
export out="$root/build/bench/trust"
mkdir -p "$out"
export TARNWICK_LOG_FILE_DIRECTORY="$scratch/logs"

# The baseline plugin, from the commit's own tree.
baseline_ref="${BASELINE:-main}"
baseline_dir="$root/build/bench-trust-baseline"
rm -rf "$baseline_dir/src"
mkdir -p "$baseline_dir/src"
git -C "$root" archive "$baseline_ref" | tar -x -C "$baseline_dir/src"
cmake -S "$baseline_dir/src" -B "$baseline_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTARNWICK_BUILD_TESTS=OFF >/dev/null
cmake --build "$baseline_dir/build" -j 4 --target notation-tarnwick >/dev/null
baseline="$baseline_dir/build/Tarnwick.Korvanes.Notation/notation-tarnwick"
echo "baseline: $baseline_ref ($(git -C "$root" rev-parse --short "$baseline_ref"))"

# The scratch system store: the machine's, plus the service's CA.
store="$scratch/certs"
cp -a /etc/ssl/certs "$store"
cp "$state/ca.pem" "$store/tarnwick-bench-ca.pem"
cat "$state/ca.pem" >>"$store/ca-certificates.crt"
openssl rehash "$store" 2>/dev/null  # (it skips the bundle, which holds many)

export work="$scratch/work"
record_frontend_requests bench/ec-256 "$work"
mkdir -p "$work/cmd"
ca="$SSL_CERT_FILE"
unset SSL_CERT_FILE SSL_CERT_DIR

# One script per command, ending in the exec of the measured process (which
# callgrind's copy of the script runs under valgrind instead).
cmd() { printf '%s\n' "$2" >"$work/cmd/$1.sh"; echo "$1" >>"$work/commands.txt"; }
: >"$work/commands.txt"
one_ca="export SSL_CERT_FILE=\"$ca\""
for op in describe-key generate-signature; do
  input="$work/describe.json"
  [ "$op" = generate-signature ] && input="$work/sign.json"
  cmd "plugin.$op" "exec \"$plugin\" $op <\"$input\""
  cmd "baseline.$op" "exec \"$baseline\" $op <\"$input\""
  cmd "plugin.$op.one-ca" "$one_ca"$'\n'"exec \"$plugin\" $op <\"$input\""
  cmd "baseline.$op.one-ca" "$one_ca"$'\n'"exec \"$baseline\" $op <\"$input\""
done
curl_args="-sf --compressed -H \"$auth\""
cmd "curl.describe-key" \
  "exec curl $curl_args -H 'Accept: application/json' \"$base$(target MySigningPolicies)\""
cmd "curl.generate-signature" \
  "exec curl $curl_args -H 'Accept: application/json' -H 'Content-Type: application/json; charset=utf-8' --data-binary @\"$work/sign-body.json\" \"$base$(target SignHash)\" --next $curl_args -H 'Accept: application/x-pkcs7-certificates' \"$base$(target Chain)\""
cmd "curl.describe-key.one-ca" \
  "exec curl --cacert \"$ca\" $curl_args -H 'Accept: application/json' \"$base$(target MySigningPolicies)\""
cmd "curl.generate-signature.one-ca" \
  "exec curl --cacert \"$ca\" $curl_args -H 'Accept: application/json' -H 'Content-Type: application/json; charset=utf-8' --data-binary @\"$work/sign-body.json\" \"$base$(target SignHash)\" --next --cacert \"$ca\" $curl_args -H 'Accept: application/x-pkcs7-certificates' \"$base$(target Chain)\""

unshare -m --propagation private \
  bash -c 'mount --bind "$0" /etc/ssl/certs && exec bash "$1" --in-store' "$store" "$here/run.sh"
