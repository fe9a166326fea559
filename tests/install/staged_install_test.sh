#!/usr/bin/env bash
# Installs the test build into a scratch DESTDIR under /usr and checks what a package would hold:
# the file list, the desktop entry and AppStream data against their validators, the man pages as
# man renders them, and that hazewright-cli needs no Qt.
# Usage: staged_install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

expected="$(cat <<'LIST'
usr/bin/hazewright
usr/bin/hazewright-cli
usr/share/applications/com.quorvel.hazewright.desktop
usr/share/bash-completion/completions/hazewright-cli
usr/share/doc/hazewright-cli/copyright
usr/share/doc/hazewright-cli/examples/blur-array.sbatch
usr/share/doc/hazewright-cli/examples/blur-indexed-job.yaml
usr/share/doc/hazewright-cli/examples/blur-parallel.sh
usr/share/doc/hazewright/copyright
usr/share/doc/hazewright/license.txt
usr/share/icons/hicolor/scalable/apps/com.quorvel.hazewright.svg
usr/share/man/man1/hazewright-cli.1
usr/share/man/man1/hazewright.1
usr/share/metainfo/com.quorvel.hazewright.metainfo.xml
LIST
)"
actual="$(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)"
if [ "$actual" != "$(echo "$expected" | LC_ALL=C sort)" ]; then
  fail "installed files differ from the expected list"
  diff <(echo "$expected" | LC_ALL=C sort) <(echo "$actual") >&2 || true
fi

share="$stage/usr/share"
desktop-file-validate "$share/applications/com.quorvel.hazewright.desktop" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net "$share/metainfo/com.quorvel.hazewright.metainfo.xml" >/dev/null ||
  fail "appstreamcli validate --no-net"
grep -qx 'Exec=hazewright %F' "$share/applications/com.quorvel.hazewright.desktop" ||
  fail "desktop entry does not pass files to hazewright"
cmp -s "$share/doc/hazewright/license.txt" "$(dirname "$0")/../../LICENSE" ||
  fail "installed licence text is not the LICENSE file"

# Each page renders without troff warnings and shows the options of its program's --help.
check_page() {
  local page="$1"
  shift
  local text warnings
  text="$(MANWIDTH=100 man --warnings -l "$page" 2>"$stage/warnings" | col -b)" ||
    fail "man -l $(basename "$page")"
  warnings="$(cat "$stage/warnings")"
  [ -z "$warnings" ] || fail "man -l $(basename "$page") warns: $warnings"
  for needle in "$@"; do
    grep -qF -- "$needle" <<<"$text" || fail "$(basename "$page") lacks '$needle'"
  done
}
check_page "$share/man/man1/hazewright.1" "hazewright - blur" SYNOPSIS --help --version "hazewright-cli(1)" \
  "Blur Intensity"
check_page "$share/man/man1/hazewright-cli.1" "hazewright-cli - blur" SYNOPSIS --engine --intensity --output \
  --keep-going "hazewright(1)"

# The command-line package must install on machines without any graphical library.
if readelf -d "$stage/usr/bin/hazewright-cli" | grep NEEDED | grep -qi 'qt'; then
  fail "hazewright-cli links Qt"
fi
readelf -d "$stage/usr/bin/hazewright" | grep NEEDED | grep -q 'libQt6Widgets' ||
  fail "hazewright does not link Qt Widgets"

# The window program answers --help without any display, as help2man and a console need, and
# refuses an unknown option with status 2 before a window opens.
help="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$stage/usr/bin/hazewright" --help)" ||
  fail "hazewright --help without a display"
grep -q '^Usage: hazewright ' <<<"$help" || fail "hazewright --help shows no usage line"
status=0
error="$(QT_QPA_PLATFORM=offscreen "$stage/usr/bin/hazewright" --bogus 2>&1 >/dev/null)" || status=$?
[ "$status" -eq 2 ] || fail "hazewright --bogus exited with $status, not 2"
grep -qF "unknown option '--bogus'" <<<"$error" || fail "hazewright --bogus said: $error"

[ "$failures" -eq 0 ] || exit 1
echo "staged install: ok"
