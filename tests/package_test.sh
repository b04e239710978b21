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

# The program's symbol table and debugging information stay in the build.
check_stripped() {
  if command -v readelf >/dev/null; then
    if readelf -S "$1" | grep -qE '\.(symtab|debug_info)'; then fail "$2 is not stripped"; fi
  fi
}

# Without -c, an installed program reads /etc/fido/quorvex.cfg and says so
# when it cannot; the example node's configuration is put there only where
# the machine has none of its own.
check_default_config() {
  local program=$1 output status=0
  [ -e /etc/fido/quorvex.cfg ] && return 0
  output=$(cd / && "$program" 2>&1) || status=$?
  [ "$status" = 1 ] || fail "$program without -c: exit status $status: $output"
  [[ $output == "Can't open /etc/fido/quorvex.cfg"* ]] ||
    fail "$program without -c does not name /etc/fido/quorvex.cfg: $output"
}

echo "-- cmake --install into a scratch prefix"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
expected="bin/quorvex
etc/logrotate.d/quorvex
share/doc/quorvex/changelog.gz
share/doc/quorvex/copyright
share/doc/quorvex/quorvex-request.service
share/doc/quorvex/quorvex-request.timer
share/doc/quorvex/quorvex.cfg
share/doc/quorvex/quorvex.service
share/doc/quorvex/quorvex.timer
share/man/man1/quorvex.1.gz"
got=$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "cmake --install put these files: $got"
check_stripped "$work/prefix/bin/quorvex" "cmake --install's quorvex"
check_default_config "$work/prefix/bin/quorvex"

echo "-- cpack -G DEB"
rm -f "$build"/quorvex_*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$build"/quorvex_*.deb)
# The package's /etc is the system's, its prefix /usr.
got=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||; s|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "the package holds these files: $got"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no computed dependencies"
dpkg-deb -f "$deb" Depends | grep -q adduser || fail "no dependency on adduser"
dpkg-deb -I "$deb" conffiles | grep -qx /etc/logrotate.d/quorvex ||
  fail "the logrotate file is no conffile"
dpkg-deb -f "$deb" Description | grep -q "husky hpt" ||
  fail "the description does not name today's robots"
mkdir "$work/deb"
dpkg-deb -x "$deb" "$work/deb"
check_stripped "$work/deb/usr/bin/quorvex" "the package's quorvex"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\.||')

if command -v lintian >/dev/null; then
  echo "-- lintian $(basename "$deb")"
  # Errors fail; warnings are shown (the README lists those that remain).
  lintian_status=0
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
  cat "$work/lintian.log"
  [ "$lintian_status" = 0 ] || fail "lintian reports errors"
else
  echo "-- lintian is not installed (apt-get install lintian): not checked"
fi

echo "-- dpkg -i $(basename "$deb")"
# Slim images tell dpkg to skip manual pages and documentation; the package
# is checked as a whole, so its own files are let through.
installed=1
dpkg --path-include='/usr/share/man/man1/quorvex.1.gz' \
     --path-include='/usr/share/doc/quorvex/*' -i "$deb" >/dev/null
for f in $files; do [ -f "$f" ] || fail "$f is not installed"; done
getent passwd ftn >/dev/null || fail "the user ftn was not made"
getent group ftn >/dev/null || fail "the group ftn was not made"
[ "$(stat -c %U /var/log/fido)" = ftn ] || fail "/var/log/fido is not ftn's"
grep -qx 'User=ftn' /usr/share/doc/quorvex/quorvex.service || fail "the service does not run as ftn"
check_default_config /usr/bin/quorvex
# The package only recommends logrotate, so dpkg -i does not bring it: the
# file is checked by the real logrotate, which must be there.
command -v logrotate >/dev/null || fail "logrotate is not installed: its file cannot be checked"
logrotate --debug /etc/logrotate.d/quorvex >"$work/logrotate.log" 2>&1 ||
  fail "logrotate refuses its file: $(cat "$work/logrotate.log")"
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
# Its directories made in the scratch directory, so that the run touches
# nothing of the machine's.
sed -e "s|/var/spool/fido|$work/spool|; s|/var/log/fido|$work/log|" \
  /usr/share/doc/quorvex/quorvex.cfg >"$work/sample.cfg"
mkdir -p "$work/spool/netmail" "$work/spool/lists" "$work/log"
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

echo "-- dpkg -r quorvex, then dpkg -i again over the user it made"
dpkg -r quorvex >/dev/null
installed=1
dpkg -i "$deb" >/dev/null || fail "a second install fails"
dpkg -r quorvex >/dev/null
installed=0
if dpkg-query -W -f='${Status}' quorvex 2>/dev/null | grep -q 'ok installed'; then
  fail "quorvex is still installed"
fi
for f in $files; do
  [ "$f" = /etc/logrotate.d/quorvex ] || [ ! -e "$f" ] || fail "$f is left behind"
done
[ ! -e /usr/share/doc/quorvex ] || fail "/usr/share/doc/quorvex is left behind"
man -w quorvex >/dev/null 2>&1 && fail "man still finds quorvex"
# dpkg keeps a removed package's conffiles until it is purged.
dpkg --purge quorvex >/dev/null
[ ! -e /etc/logrotate.d/quorvex ] || fail "/etc/logrotate.d/quorvex is left after purging"
echo "package: installed, ran, found its manual page, removed without a trace"
