#!/usr/bin/env bash
# Byte identity of two builds' outputs: hazewright-cli of BIN_DIR against that of BASE_BIN_DIR
# (a build from before a change), both engines, every format the fixed samples hold, intensities
# 1, 6, 25 and 100, plus generated 2-12 MP photos. Prints each output that differs.
# Usage: bench/identity_compare.sh BIN_DIR BASE_BIN_DIR [SAMPLES_PROGRAM]
#   BIN_DIR holds hazewright-cli and make_photos; SAMPLES_PROGRAM is the tests' cross_samples
#   (default build/test/tests/bin/cross_samples, which scripts/test builds).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mine="$(cd "$1" && pwd)"
base="$(cd "$2" && pwd)"
samples="${3:-$root/build/test/tests/bin/cross_samples}"
[ -x "$samples" ] || { echo "identity_compare: $samples is missing (scripts/test -N builds it)" >&2; exit 2; }
# Nothing here talks to a server; should anything try, it finds a closed loopback port.
export HAZEWRIGHT_HOST=127.0.0.1:9

work="$(mktemp -d /tmp/hw-identity-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/samples" "$work/photos"
"$samples" "$work/samples" >/dev/null
"$mine/make_photos" "$work/photos" 3 >/dev/null

compared=0
differ=0
for engine in internal skia; do
  # Each engine's formats: the internal one reads and writes BMP, JPEG, PNG, GIF and TIFF; the
  # Gaussian one JPEG, PNG and WebP.
  if [ $engine = internal ]; then ext="bmp|jpg|png|gif|tif"; else ext="jpg|png|webp"; fi
  mapfile -t inputs < <(find "$work/samples" "$work/photos" -type f | grep -E "\.($ext)\$" |
    LC_ALL=C sort)
  for i in 1 6 25 100; do
    a="$work/out/mine-$engine-$i"
    b="$work/out/base-$engine-$i"
    mkdir -p "$a" "$b"
    # -k: a sample the engine refuses is skipped on both sides alike.
    "$mine/hazewright-cli" -q -k -e $engine -i $i -o "$a" "${inputs[@]}" || true
    "$base/hazewright-cli" -q -k -e $engine -i $i -o "$b" "${inputs[@]}" || true
    while read -r name; do
      compared=$((compared + 1))
      if ! cmp -s "$a/$name" "$b/$name"; then
        differ=$((differ + 1))
        echo "DIFFERENT: $engine $i $name"
      fi
    done < <( (ls "$a"; ls "$b") | LC_ALL=C sort -u)
  done
done
echo "identity: $compared outputs compared, $differ different"
[ "$differ" -eq 0 ]
