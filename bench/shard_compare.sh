#!/usr/bin/env bash
# Shards against threads: the same photos blurred by 1, 2 and 4 hazewright-cli processes at once
# (--shard K/N, one job each, as a job array would run them) and by one process with -j 2; wall
# clock of the whole set, ratios from the same run.
# Usage: bench/shard_compare.sh BIN_DIR [PHOTOS [MIN_MP MAX_MP]]  (defaults 200 photos, 1-4 MP)
set -euo pipefail
bin="$(cd "$1" && pwd)"
count="${2:-200}"
min_mp="${3:-1}"
max_mp="${4:-4}"
cli="$bin/hazewright-cli"
# Nothing here needs the network; should anything try, it meets a closed loopback port.
export HAZEWRIGHT_HOST=127.0.0.1:9

work="$(mktemp -d /tmp/hw-shard-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
"$bin/make_photos" "$work/in" "$count" "$min_mp" "$max_mp"

# timed LABEL SHARDS JOBS: runs SHARDS processes with -j JOBS over the photos into an empty
# folder, checks that every photo was written once, and records the wall time.
labels=() times=()
timed() {
  local label="$1" shards="$2" jobs="$3"
  rm -rf "$work/out"
  mkdir -p "$work/out"
  local start=$EPOCHREALTIME pids=() k
  for ((k = 0; k < shards; k++)); do
    "$cli" -q -e skia -i 10 -j "$jobs" --shard "$k/$shards" -r -o "$work/out" "$work/in" &
    pids+=($!)
  done
  for k in "${pids[@]}"; do wait "$k"; done
  local end=$EPOCHREALTIME made
  made=$(find "$work/out" -type f -name 'photo*.jpg' ! -name '* (*' | wc -l)
  if [ "$made" -ne "$count" ]; then
    echo "shard_compare: $label wrote $made of $count photos under their own names" >&2
    exit 1
  fi
  labels+=("$label")
  times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')")
}

timed "1 process, -j 2 (reference)" 1 2
timed "1 shard, -j 1" 1 1
timed "2 shards at once, -j 1 each" 2 1
timed "4 shards at once, -j 1 each" 4 1
timed "2 shards at once, -j 2 each" 2 2

reference=${times[0]}
echo "Shards: $count photos of $min_mp-$max_mp MP, skia -i 10, $(nproc) processors; wall clock."
echo "ratio = time / one process with -j 2 (lower is faster)."
printf '%-36s %9s %7s\n' "run" "seconds" "ratio"
for i in "${!labels[@]}"; do
  printf '%-36s %9s %7s\n' "${labels[i]}" "${times[i]}" \
    "$(awk -v t="${times[i]}" -v r="$reference" 'BEGIN { printf "%.2f", t / r }')"
done
