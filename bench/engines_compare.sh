#!/usr/bin/env bash
# Whole-process comparison of both engines on one 12-megapixel photo against peers doing the same
# work, measured in the same run: median wall clock and median peak resident memory of several
# runs, and the ratios between them. CPU seconds (user + system) are shown beside: on a machine
# busy with other work, wall clock of a program that uses both cores suffers more than that of a
# single-threaded one, while CPU time does not depend on the load.
#   internal, 24-bit BMP, intensity 100   vs  literal_loop (plain C: BMP read, 100 passes, write)
#   internal, JPEG, intensity 1           vs  djpeg -bmp to a file, then cjpeg -quality 90
#   Gaussian, JPEG to JPEG, sigma 1/10/100 vs vips gaussblur ... [Q=100]
# Usage: bench/engines_compare.sh BIN_DIR [BASELINE_CLI]
#   BIN_DIR holds hazewright-cli, make_photos and literal_loop. With BASELINE_CLI (an earlier
#   hazewright-cli), every output is also compared byte for byte with the baseline's.
# REPEAT (default 5) sets the runs per command; vips at sigma 100 runs once (it takes minutes).
set -euo pipefail
bin="$(cd "$1" && pwd)"
baseline="${2:-}"
repeat="${REPEAT:-5}"
cli="$bin/hazewright-cli"
export HAZEWRIGHT_HOST=127.0.0.1:9

work="$(mktemp -d /tmp/hw-engines-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out"
"$bin/make_photos" "$work/in" 1 12 12
jpeg="$work/in/photo000.jpg"
bmp="$work/in/photo.bmp"
djpeg -bmp "$jpeg" >"$bmp"

# measure NAME RUNS COMMAND...: runs COMMAND RUNS times in an empty $work/out and records the
# median seconds, CPU seconds and peak resident kilobytes under NAME.
declare -A secs cpus kbytes
measure() {
  local name="$1" runs="$2"
  shift 2
  local t=() c=() m=() i line
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    line=$(command time -f '%e %U %S %M' "$@" 2>&1 >/dev/null | tail -n 1)
    read -r wall user sys peak <<<"$line"
    t+=("$wall")
    c+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')")
    m+=("$peak")
  done
  secs[$name]=$(printf '%s\n' "${t[@]}" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')
  cpus[$name]=$(printf '%s\n' "${c[@]}" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')
  kbytes[$name]=$(printf '%s\n' "${m[@]}" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')
  echo "measured: $name: wall ${t[*]} s; cpu ${c[*]} s; peak ${m[*]} KB" >&2
}

# A script rather than a function, so that time(1) can run it.
djpeg_cjpeg=(bash -c 'djpeg -bmp -outfile "$1/round.bmp" "$2" &&
  cjpeg -quality 90 -outfile "$1/round.jpg" "$1/round.bmp"' djpeg_cjpeg "$work/out")

# Interleaved, so a change in the machine's load hits both sides of each ratio alike.
measure "cli internal bmp i100" "$repeat" "$cli" -q -e internal -i 100 -o "$work/out" "$bmp"
measure "literal loop bmp 100" "$repeat" "$bin/literal_loop" "$bmp" "$work/out/lit.bmp" 100
measure "cli internal jpeg i1" "$repeat" "$cli" -q -e internal -i 1 -o "$work/out" "$jpeg"
measure "djpeg -bmp + cjpeg -quality 90" "$repeat" "${djpeg_cjpeg[@]}" "$jpeg"
for sigma in 1 10 100; do
  measure "cli gaussian jpeg s$sigma" "$repeat" "$cli" -q -e skia -i "$sigma" -o "$work/out" "$jpeg"
  runs=$repeat
  [ "$sigma" -ge 100 ] && runs=1
  measure "vips gaussblur s$sigma" "$runs" vips gaussblur "$jpeg" "$work/out/v.jpg[Q=100]" "$sigma"
done

echo "One photo, $(vipsheader -f width "$jpeg") x $(vipsheader -f height "$jpeg"), $(nproc) processors;"
echo "medians of $repeat runs (vips at sigma 100: one run); speed-up = peer's / ours, wall and CPU."
printf '%-30s %6s %6s %6s   %-32s %6s %6s %6s %7s %7s %7s\n' ours wall cpu MB peer wall cpu MB \
  "x wall" "x cpu" "mem"
row() {
  local a="$1" b="$2"
  printf '%-30s %6s %6s %6.1f   %-32s %6s %6s %6.1f %7.2f %7.2f %7.2f\n' "$a" "${secs[$a]}" \
    "${cpus[$a]}" "$(awk -v k="${kbytes[$a]}" 'BEGIN { print k / 1024 }')" "$b" "${secs[$b]}" \
    "${cpus[$b]}" "$(awk -v k="${kbytes[$b]}" 'BEGIN { print k / 1024 }')" \
    "$(awk -v x="${secs[$b]}" -v y="${secs[$a]}" 'BEGIN { print (y > 0 ? x / y : 0) }')" \
    "$(awk -v x="${cpus[$b]}" -v y="${cpus[$a]}" 'BEGIN { print (y > 0 ? x / y : 0) }')" \
    "$(awk -v x="${kbytes[$a]}" -v y="${kbytes[$b]}" 'BEGIN { print x / y }')"
}
row "cli internal bmp i100" "literal loop bmp 100"
row "cli internal jpeg i1" "djpeg -bmp + cjpeg -quality 90"
for sigma in 1 10 100; do row "cli gaussian jpeg s$sigma" "vips gaussblur s$sigma"; done

# The literal loop is the definition of the passes: our BMP's pixels must be its pixels.
"$cli" -q -e internal -i 100 -o "$work/out" "$bmp"
"$bin/literal_loop" "$bmp" "$work/out/lit.bmp" 100
cmp -s <(tail -c +55 "$work/out/photo.bmp") <(tail -c +55 "$work/out/lit.bmp") ||
  { echo "engines_compare: internal engine's pixels differ from the literal loop's" >&2; exit 1; }

if [ -n "$baseline" ]; then
  status=0
  for job in "internal 100 $bmp" "internal 1 $jpeg" "internal 7 $jpeg" "skia 1 $jpeg" \
    "skia 10 $jpeg" "skia 100 $jpeg"; do
    read -r engine intensity input <<<"$job"
    rm -rf "$work/a" "$work/b" && mkdir -p "$work/a" "$work/b"
    "$cli" -q -e "$engine" -i "$intensity" -o "$work/a" "$input"
    "$baseline" -q -e "$engine" -i "$intensity" -o "$work/b" "$input"
    if cmp -s "$work/a/$(basename "$input")" "$work/b/$(basename "$input")"; then
      echo "same bytes as the baseline: $engine $intensity $(basename "$input")"
    else
      echo "DIFFERENT from the baseline: $engine $intensity $(basename "$input")" >&2
      status=1
    fi
  done
  exit $status
fi
