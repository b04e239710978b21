#!/bin/bash
# package_test.sh: the Debian package on this machine, as a sysop meets it.
# Builds the .deb, installs it with dpkg, runs the installed quorvex on a copy
# of the example node, finds its manual page, removes the package and checks
# that none of its files is left. Needs root and dpkg; run by .ci/run.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: package_test.sh BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "FAIL: $*"; exit 1; }

# Refuse rather than replace and then remove a sysop's own installation.
if dpkg-query -W -f='${Status}' quorvex 2>/dev/null | grep -q 'ok installed'; then
  fail "quorvex is installed on this machine already; remove it first (dpkg -r quorvex)"
fi

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then dpkg --purge quorvex >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "-- cmake --install into a scratch prefix"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
expected="bin/quorvex
share/doc/quorvex/quorvex-request.service
share/doc/quorvex/quorvex-request.timer
share/doc/quorvex/quorvex.cfg
share/doc/quorvex/quorvex.service
share/doc/quorvex/quorvex.timer
share/man/man1/quorvex.1.gz"
got=$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "cmake --install put these files: $got"

echo "-- cpack -G DEB"
rm -f "$build"/quorvex_*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$build"/quorvex_*.deb)
got=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "the package holds these files: $got"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no computed dependencies"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\.||')

echo "-- dpkg -i $(basename "$deb")"
# Slim images tell dpkg to skip manual pages and documentation; the package
# is checked as a whole, so its own files are let through.
installed=1
dpkg --path-include='/usr/share/man/man1/quorvex.1.gz' \
     --path-include='/usr/share/doc/quorvex/*' -i "$deb" >/dev/null
for f in $files; do [ -f "$f" ] || fail "$f is not installed"; done
version=$(/usr/bin/quorvex --version)
[ "$version" = "quorvex $(dpkg-deb -f "$deb" Version)" ] || fail "version: $version"

echo "-- /usr/bin/quorvex on a copy of the example node"
node="$work/node"
cp -R "$source_dir/examples/node" "$node"
mkdir -p "$node/netmail"
"$build/make_msg" "$node/netmail" "$node"/netmail-src/*.txt
status=0
output=$(cd / && /usr/bin/quorvex -v -c "$node/quorvex.cfg") || status=$?
[ "$status" = 0 ] || fail "exit status $status: $output"
[ "$(grep -c '^Harvested ' <<<"$output")" = 4 ] || fail "not four harvested: $output"
for list in fastecho.lst gecho.lst sqafix.lst; do
  cmp "$node/$list" "$source_dir/tests/data/example-expected/$list" || fail "$list differs"
done
[ "$(ls "$node/netmail" | grep -c "\.msg$")" = 4 ] || fail "netmail left: $(ls "$node/netmail")"

echo "-- the shipped example configuration reads without a word"
cp /usr/share/doc/quorvex/quorvex.cfg "$work/sample.cfg"
output=$(/usr/bin/quorvex -c "$work/sample.cfg") || fail "sample configuration: $output"
[ -z "$output" ] || fail "sample configuration: $output"

echo "-- man -w quorvex"
page=$(man -w quorvex) || fail "man does not find quorvex"
[ "$page" = /usr/share/man/man1/quorvex.1.gz ] || fail "man found $page"

if command -v systemd-analyze >/dev/null; then
  echo "-- systemd-analyze verify quorvex.service quorvex.timer quorvex-request.*"
  mkdir "$work/units"
  cp /usr/share/doc/quorvex/quorvex.service /usr/share/doc/quorvex/quorvex.timer \
    /usr/share/doc/quorvex/quorvex-request.service /usr/share/doc/quorvex/quorvex-request.timer \
    "$work/units/"
  (cd "$work/units" && systemd-analyze verify ./quorvex.timer ./quorvex.service \
    ./quorvex-request.timer ./quorvex-request.service) ||
    fail "the systemd units do not verify"
fi

echo "-- dpkg -r quorvex"
dpkg -r quorvex >/dev/null
installed=0
if dpkg-query -W -f='${Status}' quorvex 2>/dev/null | grep -q 'ok installed'; then
  fail "quorvex is still installed"
fi
for f in $files; do [ ! -e "$f" ] || fail "$f is left behind"; done
[ ! -e /usr/share/doc/quorvex ] || fail "/usr/share/doc/quorvex is left behind"
man -w quorvex >/dev/null 2>&1 && fail "man still finds quorvex"
echo "package: installed, ran, found its manual page, removed without a trace"
