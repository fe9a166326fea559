#!/usr/bin/env bash
# Batch comparison: hazewright-cli against ImageMagick's mogrify and vips gaussblur over the same
# generated photos, wall clock, with ratios taken from the same run.
# Usage: bench/batch_compare.sh BIN_DIR [PHOTOS]  (BIN_DIR holds hazewright-cli and make_photos)
# PEERS=0 runs hazewright-cli alone (to see its peak memory over a longer batch).
set -euo pipefail
bin="$(cd "$1" && pwd)"
count="${2:-50}"
# mogrify is an order of magnitude slower than the rest: it gets every mogrify_every-th photo
# (the sizes are shuffled, so the subset still spans 2 to 12 MP) and its time is scaled by
# megapixels.
mogrify_every=5

work="$(mktemp -d /tmp/hw-batch-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
"$bin/make_photos" "$work/in" "$count"
photos=("$work/in"/*.jpg)
subset=()
for ((i = 0; i < ${#photos[@]}; i += mogrify_every)); do subset+=("${photos[i]}"); done

megapixels() {
  local f sum=0
  for f in "$@"; do
    sum=$((sum + $(vipsheader -f width "$f") * $(vipsheader -f height "$f")))
  done
  awk -v p="$sum" 'BEGIN { printf "%.1f", p / 1e6 }'
}

# timed OUT EXPECTED COMMAND...: runs COMMAND with OUT empty, checks that it wrote EXPECTED
# files (a tool refusing an image must not pass for a fast one) and sets $seconds.
timed() {
  local out="$1" expected="$2"
  shift 2
  rm -rf "$out"
  mkdir -p "$out"
  local start=$EPOCHREALTIME
  peak=$(command time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1)
  local end=$EPOCHREALTIME
  local made
  made=$(find "$out" -type f | wc -l)
  if [ "$made" -ne "$expected" ]; then
    echo "batch_compare: $* wrote $made of $expected files" >&2
    exit 1
  fi
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
}

# A script rather than a function, so that time(1) can run it.
vips_loop=(bash -c 'for f in "${@:2}"; do vips gaussblur "$f" "$1/${f##*/}[Q=100]" 10; done' vips_loop)

all_mp=$(megapixels "${photos[@]}")
subset_mp=$(megapixels "${subset[@]}")
cli="$bin/hazewright-cli"
labels=() times=() peaks=()
record() { labels+=("$1"); times+=("$seconds"); peaks+=("$peak"); }

timed "$work/out" "$count" "$cli" -q -e skia -i 10 -j 1 -o "$work/out" "${photos[@]}"
record "hazewright-cli -e skia -i 10 -j 1"
timed "$work/out" "$count" "$cli" -q -e skia -i 10 -j 2 -o "$work/out" "${photos[@]}"
record "hazewright-cli -e skia -i 10 -j 2"
reference=$seconds
timed "$work/out" "$count" "$cli" -q -e internal -i 10 -j 2 -o "$work/out" "${photos[@]}"
record "hazewright-cli -e internal -i 10 -j 2 (q90)"
if [ "${PEERS:-1}" != 0 ]; then
timed "$work/out" "$count" "${vips_loop[@]}" "$work/out" "${photos[@]}"
record "vips gaussblur 10, Q=100, one call per photo"
# Debian's ImageMagick policy (area 128MP, memory 256MiB) holds a 12 MP photo; the file count
# check above catches a refusal should a stricter policy be in place.
timed "$work/out" "${#subset[@]}" mogrify -path "$work/out" -quality 100 -blur 0x10 "${subset[@]}"
seconds=$(awk -v s="$seconds" -v a="$all_mp" -v b="$subset_mp" 'BEGIN { printf "%.2f", s * a / b }')
record "mogrify -blur 0x10 -quality 100 (scaled)"
fi

echo "Batch of $count photos, $all_mp MP in all, $(nproc) processors; wall clock."
echo "mogrify ran on ${#subset[@]} of them ($subset_mp MP); its time is scaled by megapixels."
echo "Each tool uses its own default threading; ratio = time / hazewright-cli skia -j 2."
echo "peak MB: the largest resident set of one process (for the vips loop, of one call)."
printf '%-48s %9s %7s %8s\n' "command" "seconds" "ratio" "peak MB"
for i in "${!labels[@]}"; do
  printf '%-48s %9s %7s %8s\n' "${labels[i]}" "${times[i]}" \
    "$(awk -v t="${times[i]}" -v r="$reference" 'BEGIN { printf "%.2f", t / r }')" \
    "$(awk -v k="${peaks[i]}" 'BEGIN { printf "%.1f", k / 1024 }')"
done
