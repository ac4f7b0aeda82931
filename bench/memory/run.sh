#!/usr/bin/env bash
# Peak memory (maximum resident set size, /usr/bin/time) of the plugin
# (Release build) for large requests on standard input, each given once as a
# file and once through a pipe (as Notation gives it):
#   payload     generate-signature with a SIZE_MB Base64 payload, backend mode
#               (a channel whose sign service is unreachable: the payload is
#               read, decoded and hashed, then the request fails)
#   keyId       describe-key with a SIZE_MB key ID that is refused (the error
#               document and the log line quote it)
#   whitespace  describe-key with SIZE_MB of white space between members
# then get-plugin-metadata with a configuration file of CONFIG_MB whose
# one large string sits DEPTH arrays deep, for each DEPTH of CONFIG_DEPTHS:
#   skipped     under a member that is no setting ({"Other": [[.."x..."..]]})
#   setting     as a setting's value ({"ProjectSlug": [[.."x..."..]]}),
#               whose JSON text the setting then holds
# and then files of SIZE_MB that are read to their end, padded with white
# space between members (so that the text read is all that is held):
#   channel input       describe-key in backend mode
#   configuration file  get-plugin-metadata with TARNWICK_CONFIG_FILE
# Results go to build/bench/memory/results.md. PLUGIN names another
# executable to measure (for example an earlier build) instead of building.
#
#   SIZE_MB=100 CONFIG_MB=20 CONFIG_DEPTHS="1 62" bench/memory/run.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench"
out="$build/memory"
size_mb="${SIZE_MB:-100}"
config_mb="${CONFIG_MB:-20}"
config_depths="${CONFIG_DEPTHS:-1 62}"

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

# A backend channel with an EC P-256 certificate and an unreachable service.
channel="$scratch/channel"
mkdir -p "$channel"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=bench \
  -days 2 -keyout "$scratch/key.pem" -outform DER -out "$scratch/cert.der" 2>/dev/null
python3 - "$scratch" "$channel" "$size_mb" <<'EOF'
import base64, json, sys
scratch, channel, size = sys.argv[1], sys.argv[2], int(sys.argv[3]) * 1024 * 1024
cert = base64.b64encode(open(f"{scratch}/cert.der", "rb").read()).decode()
json.dump({"SignServiceCertificateId": "0f8fad5b-d9cb-469f-a165-70867728950e",
           "TraceparentId": "bench", "ApiUrl": "https://127.0.0.1:1/",
           "BasicAuthenticationUsername": "u", "BasicAuthenticationPassword": "p",
           "Certificate": {"Type": "X509", "KeyAlgorithmGroup": "Ecdsa", "KeySizeInBits": 256,
                           "PublicKeyBytes": "AQI=",
                           "EcdsaKeyInfo": {"CurveOid": "1.2.840.10045.3.1.7"},
                           "X509CertificateChainLeafToRootBytes": [cert]}},
          open(f"{channel}/KorvaneInputParameters.json", "w"))
head = '{"contractVersion":"1.0",'
with open(f"{scratch}/payload.json", "w") as f:
    f.write(head + f'"keyId":"{channel}","keySpec":"EC-256","hashAlgorithm":"SHA-256",'
            '"payload":"' + "A" * (size // 4 * 4) + '"}')
with open(f"{scratch}/keyId.json", "w") as f:
    f.write(head + '"keyId":"' + "k" * size + '"}')
with open(f"{scratch}/whitespace.json", "w") as f:
    f.write(head + " " * size + f'"keyId":"{channel}"' + "}")
EOF

# The channel once more with an input file of SIZE_MB, and a configuration
# file of that size.
large_channel="$scratch/large-channel"
mkdir -p "$large_channel"
python3 - "$channel" "$large_channel" "$scratch" "$size_mb" <<'EOF'
import sys
channel, large, scratch, size = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]) << 20
text = open(f"{channel}/KorvaneInputParameters.json").read()
with open(f"{large}/KorvaneInputParameters.json", "w") as f:
    f.write("{" + " " * (size - len(text)) + text[1:])
with open(f"{scratch}/large-config.json", "w") as f:
    f.write('{"ProjectSlug": "p"' + " " * (size - 20) + "}")
with open(f"{scratch}/large-channel.json", "w") as f:
    f.write('{"contractVersion":"1.0","keyId":"' + large + '"}')
EOF

run() {  # run <case> <command> <file|pipe>
  local request="$scratch/$1.json" report="$scratch/time.txt"
  local -a environment=(env -i PATH=/usr/bin:/bin HOME="$scratch" TMPDIR="$scratch"
    TARNWICK_LOG_FILE_DIRECTORY="$scratch/logs"
    TARNWICK_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS=2 TARNWICK_HTTP_REQUEST_TIMEOUT_IN_SECONDS=1)
  if [ "$3" = file ]; then
    "${environment[@]}" /usr/bin/time -f "%M %e" -o "$report" "$plugin" "$2" <"$request" \
      >/dev/null 2>&1 || true
  else
    cat "$request" | "${environment[@]}" /usr/bin/time -f "%M %e" -o "$report" "$plugin" "$2" \
      >/dev/null 2>&1 || true
  fi
  # The last line (time(1) puts a line about a failing exit status first).
  read -r kb seconds < <(tail -n 1 "$report")
  awk -v c="$1" -v s="$3" -v mb="$size_mb" -v kb="$kb" -v t="$seconds" \
    'BEGIN { printf "| %s | %s | %s MB | %d MB | %.1f× | %s s |\n", c, s, mb, kb / 1024, kb / 1024 / mb, t }' 
}

# get-plugin-metadata with a configuration file: <case> <member> <depth>.
run_config() {
  local config="$scratch/config.json" report="$scratch/time.txt"
  python3 - "$config" "$2" "$3" "$config_mb" <<'EOF'
import sys
path, member, depth, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
with open(path, "w") as f:
    f.write('{"' + member + '":' + "[" * depth + '"' + "x" * (size * 1024 * 1024) + '"'
            + "]" * depth + "}")
EOF
  env -i PATH=/usr/bin:/bin HOME="$scratch" TMPDIR="$scratch" \
    TARNWICK_LOG_FILE_DIRECTORY="$scratch/logs" TARNWICK_CONFIG_FILE="$config" \
    /usr/bin/time -f "%M %e" -o "$report" "$plugin" get-plugin-metadata >/dev/null 2>&1 || true
  read -r kb seconds < <(tail -n 1 "$report")
  awk -v c="$1" -v d="$3" -v mb="$config_mb" -v kb="$kb" -v t="$seconds" \
    'BEGIN { printf "| %s | %s | %s MB | %d MB | %s s |\n", c, d, mb, kb / 1024, t }'
}

# A file read to its end: <case> <command> <request file> [<configuration file>].
run_file() {
  local report="$scratch/time.txt"
  local -a environment=(env -i PATH=/usr/bin:/bin HOME="$scratch" TMPDIR="$scratch"
    TARNWICK_LOG_FILE_DIRECTORY="$scratch/logs")
  if [ -n "${4:-}" ]; then environment+=(TARNWICK_CONFIG_FILE="$4"); fi
  "${environment[@]}" /usr/bin/time -f "%M %e" -o "$report" "$plugin" "$2" <"$3" \
    >/dev/null 2>&1 || true
  read -r kb seconds < <(tail -n 1 "$report")
  awk -v c="$1" -v mb="$size_mb" -v kb="$kb" -v t="$seconds" \
    'BEGIN { printf "| %s | %s MB | %d MB | %.1f× | %s s |\n", c, mb, kb / 1024, kb / 1024 / mb, t }'
}

{
  echo "| request | stdin | size | peak RSS | factor | wall |"
  echo "|---|---|---|---|---|---|"
  for stdin in file pipe; do
    run payload generate-signature "$stdin"
    run keyId describe-key "$stdin"
    run whitespace describe-key "$stdin"
  done
  echo
  echo "| configuration string | depth | file | peak RSS | wall |"
  echo "|---|---|---|---|---|"
  for depth in $config_depths; do
    run_config skipped Other "$depth"
    run_config setting ProjectSlug "$depth"
  done
  echo
  echo "| file read to its end | size | peak RSS | factor | wall |"
  echo "|---|---|---|---|---|"
  run_file "channel input" describe-key "$scratch/large-channel.json"
  run_file "configuration file" get-plugin-metadata /dev/null "$scratch/large-config.json"
} | tee "$out/results.md"
