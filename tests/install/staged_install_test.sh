#!/usr/bin/env bash
# Checks what an installation of Hazewright holds: the file list, the desktop entry and AppStream
# data against their validators, the man pages as man renders them, that hazewright-cli needs no
# Qt, that the programs export none of libjpeg's names, and for the Debian packages their
# hardening.
# Usage: staged_install_test.sh BUILD_DIR        a staged install of that build under /usr
#        staged_install_test.sh --packages ROOT  the Debian packages' files under ROOT: "/" once
#                                                installed (the autopkgtest), or unpacked there
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if [ "${1:-}" = "--packages" ]; then
  packages=1
  root="${2:?usage: staged_install_test.sh --packages ROOT}"
  root="${root%/}"
else
  packages=0
  root="$scratch/stage"
  DESTDIR="$root" cmake --install "${1:?usage: staged_install_test.sh BUILD_DIR}" --prefix /usr \
    >/dev/null
fi

# Files and links of the installation, relative to the root.
installed_files() {
  if [ "$packages" -eq 1 ] && [ -z "$root" ]; then
    dpkg-query -L hazewright hazewright-cli | while read -r path; do
      if [ -f "$path" ] || [ -L "$path" ]; then echo "${path#/}"; fi
    done
  else
    (cd "$root" && find . -type f -o -type l) | sed 's|^\./||'
  fi
}

expected="$(cat <<'LIST'
usr/bin/hazewright
usr/bin/hazewright-cli
usr/share/applications/com.quorvel.hazewright.desktop
usr/share/bash-completion/completions/hazewright-cli
usr/share/doc/hazewright-cli/examples/blur-array.sbatch
usr/share/doc/hazewright-cli/examples/blur-indexed-job.yaml
usr/share/doc/hazewright-cli/examples/blur-parallel.sh
usr/share/doc/hazewright/license.txt
usr/share/icons/hicolor/scalable/apps/com.quorvel.hazewright.svg
usr/share/metainfo/com.quorvel.hazewright.metainfo.xml
LIST
)"
if [ "$packages" -eq 1 ]; then
  man_suffix=".gz"
  expected+="
usr/share/doc/hazewright-cli/changelog.gz
usr/share/doc/hazewright-cli/copyright
usr/share/doc/hazewright/changelog.gz
usr/share/doc/hazewright/copyright
usr/share/lintian/overrides/hazewright"
else
  man_suffix=""
fi
expected+="
usr/share/man/man1/hazewright-cli.1$man_suffix
usr/share/man/man1/hazewright.1$man_suffix"
actual="$(installed_files | LC_ALL=C sort)"
if [ "$actual" != "$(echo "$expected" | LC_ALL=C sort)" ]; then
  fail "installed files differ from the expected list"
  diff <(echo "$expected" | LC_ALL=C sort) <(echo "$actual") >&2 || true
fi

share="$root/usr/share"
desktop-file-validate "$share/applications/com.quorvel.hazewright.desktop" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net "$share/metainfo/com.quorvel.hazewright.metainfo.xml" >/dev/null ||
  fail "appstreamcli validate --no-net"
grep -qx 'Exec=hazewright %F' "$share/applications/com.quorvel.hazewright.desktop" ||
  fail "desktop entry does not pass files to hazewright"
cmp -s "$share/doc/hazewright/license.txt" "$source_dir/LICENSE" ||
  fail "installed licence text is not the LICENSE file"

# Each page renders without troff warnings and shows the options of its program's --help.
check_page() {
  local page="$1"
  shift
  local text warnings
  text="$(MANWIDTH=100 man --warnings -l "$page" 2>"$scratch/warnings" | col -b)" ||
    fail "man -l $(basename "$page")"
  warnings="$(cat "$scratch/warnings")"
  [ -z "$warnings" ] || fail "man -l $(basename "$page") warns: $warnings"
  for needle in "$@"; do
    grep -qF -- "$needle" <<<"$text" || fail "$(basename "$page") lacks '$needle'"
  done
}

# One version everywhere: the project's is the Debian package's, heads both programs' --version
# and dates both man pages.
version="$(sed -n 's/^project(Hazewright VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")"
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
[ "$(sed -n '1s/^hazewright (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")" = "$version" ] ||
  fail "debian/changelog does not start with version $version"
if [ "$packages" -eq 1 ] && [ -z "$root" ]; then
  for package in hazewright hazewright-cli; do
    [ "$(dpkg-query -W -f '${Version}' "$package")" = "$version" ] ||
      fail "the installed $package is not version $version"
  done
fi

check_page "$share/man/man1/hazewright.1$man_suffix" "hazewright - blur" SYNOPSIS --help --version \
  "hazewright-cli(1)" "Blur Intensity" "NETWORK" "HAZEWRIGHT_UPDATE_CHECK=OFF" "HAZEWRIGHT_HOST" \
  "HAZEWRIGHT_CA_FILE" "SETTINGS FILE" "hazewright $version"
check_page "$share/man/man1/hazewright-cli.1$man_suffix" "hazewright-cli - blur" SYNOPSIS --engine \
  --intensity --output --keep-going "hazewright(1)" "hazewright-cli $version"

bin="$root/usr/bin"
# The command-line package must install on machines without any graphical library.
if readelf -d "$bin/hazewright-cli" | grep NEEDED | grep -qi 'qt'; then
  fail "hazewright-cli links Qt"
fi
readelf -d "$bin/hazewright" | grep NEEDED | grep -q 'libQt6Widgets' ||
  fail "hazewright does not link Qt Widgets"

for program in hazewright hazewright-cli; do
  # (Tool output is kept in variables: grep -q ending a pipe early would fail it under pipefail.)
  symbols="$(nm -D "$bin/$program")"
  # A name of libjpeg's defined by a program would stand in for libjpeg's own in every library
  # of the process that uses libjpeg.
  exported="$(nm -D --defined-only "$bin/$program" | awk '$3 ~ /^jpeg_/ {print $3}')"
  [ -z "$exported" ] || fail "$program exports libjpeg's names:" $exported
  [ "$packages" -eq 1 ] || continue
  # Full RELRO: the relocated data is read-only once bound, and everything is bound at start.
  segments="$(readelf -lW "$bin/$program")"
  dynamic="$(readelf -dW "$bin/$program")"
  grep -q GNU_RELRO <<<"$segments" || fail "$program has no RELRO segment"
  grep -Eq '\(BIND_NOW\)|FLAGS.*\bNOW\b' <<<"$dynamic" || fail "$program is not bound at start"
  grep -q 'DYN' <<<"$(readelf -hW "$bin/$program")" || fail "$program is not position independent"
  grep -q ' U __stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  grep -Eq ' U __[a-z_]+_chk(@|$)' <<<"$symbols" || fail "$program has no fortified calls"
done

for program in hazewright hazewright-cli; do
  text="$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/$program" --version)" ||
    fail "$program --version without a display"
  [ "${text%%$'\n'*}" = "$program $version" ] || fail "$program --version starts: ${text%%$'\n'*}"
done

# The window program answers --help without any display, as help2man and a console need, and
# refuses an unknown option with status 2 before a window opens.
help="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$bin/hazewright" --help)" ||
  fail "hazewright --help without a display"
grep -q '^Usage: hazewright ' <<<"$help" || fail "hazewright --help shows no usage line"
status=0
error="$(QT_QPA_PLATFORM=offscreen "$bin/hazewright" --bogus 2>&1 >/dev/null)" || status=$?
[ "$status" -eq 2 ] || fail "hazewright --bogus exited with $status, not 2"
grep -qF "unknown option '--bogus'" <<<"$error" || fail "hazewright --bogus said: $error"

[ "$failures" -eq 0 ] || exit 1
echo "install: ok"
