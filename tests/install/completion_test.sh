#!/usr/bin/env bash
# Drives the hazewright-cli bash completion as bash would and checks what it offers.
# Usage: completion_test.sh COMPLETION_FILE
set -uo pipefail
# shellcheck source=/dev/null
source "$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/photos" "$scratch/pictures"
touch "$scratch/photo.jpg" "$scratch/scan.TIFF" "$scratch/notes.txt" "$scratch/list.txt"
cd "$scratch" || exit 1
failures=0

# complete LINE EXPECTED...: the words bash would offer for the last word of LINE, sorted.
expect() {
  local line="$1"
  shift
  COMP_WORDS=()
  read -r -a COMP_WORDS <<<"$line"
  [[ "$line" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _hazewright_cli hazewright-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]:-}"
  local got want
  got="$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')"
  want="$(printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' ' ')"
  [ $# -eq 0 ] && want=""
  [ ${#COMPREPLY[@]} -eq 0 ] && got=""
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$line' offered [$got], expected [$want]" >&2
    failures=$((failures + 1))
  fi
}

expect "hazewright-cli -e " internal skia
expect "hazewright-cli --engine s" skia
expect "hazewright-cli --engine = i" internal  # bash splits "--engine=i" at '='
expect "hazewright-cli --engine=i" --engine=internal  # ... unless '=' is no word break
expect "hazewright-cli -o p" photos pictures
expect "hazewright-cli --output=p" --output=photos --output=pictures
expect "hazewright-cli --shard " # a number: nothing to offer
expect "hazewright-cli -i "
expect "hazewright-cli --files-from l" list.txt
expect "hazewright-cli --re" --recursive --report --resume
expect "hazewright-cli --m" --max-megapixels --mirror --mirror-root
expect "hazewright-cli -k " photo.jpg photos pictures scan.TIFF
expect "hazewright-cli -- p" photo.jpg photos pictures
expect "hazewright-cli -- --" # after "--" every word is a file

[ "$failures" -eq 0 ] || exit 1
echo "completion: ok"
