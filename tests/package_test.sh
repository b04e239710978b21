#!/bin/bash
# package_test.sh: the Debian package on this machine, as a sysop meets it.
# Builds the .deb, installs it with dpkg, runs the installed quorvex on a copy
# of the example node and the README's setup steps as they stand, checks the
# user ftn beside Debian's binkd (installed after quorvex and before it),
# finds its manual page, removes the package and checks that none of its
# files is left. Needs root and dpkg; run by .ci/run, one at a time:
#   flock /tmp/quorvex-dpkg.lock bash tests/package_test.sh BUILD_DIR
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
# What this test makes on the machine, and takes again at the end: the user
# ftn and its home when they were not there, binkd when it was not
# installed, the README's configuration, spool and log when there were none.
ftn_was_there=0
if getent passwd ftn >/dev/null || getent group ftn >/dev/null; then ftn_was_there=1; fi
spool_ftn_was_there=0
[ -e /var/spool/ftn ] && spool_ftn_was_there=1
binkd_was_there=0
if dpkg-query -W -f='${Status}' binkd 2>/dev/null | grep -q 'ok installed'; then binkd_was_there=1; fi
binkd_installed=0
made_policy=0
readme_made=()
reset_contact=0
forget_ftn() {
  if getent passwd ftn >/dev/null; then deluser --quiet ftn >/dev/null 2>&1 || true; fi
  if getent group ftn >/dev/null; then delgroup --quiet ftn >/dev/null 2>&1 || true; fi
  if [ "$spool_ftn_was_there" = 0 ]; then rm -rf /var/spool/ftn; fi
}
cleanup() {
  if [ "$installed" = 1 ]; then dpkg --purge quorvex >/dev/null || true; fi
  if [ "$binkd_installed" = 1 ]; then dpkg --purge binkd >/dev/null 2>&1 || true; fi
  if [ "$made_policy" = 1 ]; then rm -f /usr/sbin/policy-rc.d; fi
  local made
  for made in "${readme_made[@]}"; do rm -rf "$made"; done
  if [ "$ftn_was_there" = 0 ]; then forget_ftn; fi
  # The build is left naming no maintainer, as it was.
  if [ "$reset_contact" = 1 ]; then cmake -DCPACK_PACKAGE_CONTACT= "$build" >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

systemd_running() { [ -d /run/systemd/system ]; }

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
  output=$("$program" --help) || fail "$program --help: $output"
  grep -qF "(without -c: /etc/fido/quorvex.cfg)" <<<"$output" ||
    fail "$program --help does not name /etc/fido/quorvex.cfg: $output"
}

# binkd from the distribution, its service kept from starting (a
# policy-rc.d, made for the test where the machine has none); 1 where apt
# cannot get it.
install_binkd() {
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    made_policy=1
  fi
  binkd_installed=1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends binkd \
    >"$work/binkd.log" 2>&1 && return 0
  binkd_installed=0
  return 1
}

# The user ftn as binkd's package and this one make it: uid and gid 64000
# (where free), home /var/spool/ftn, there.
check_ftn_64000() {
  [ "$(getent passwd ftn | cut -d: -f3,6)" = "64000:/var/spool/ftn" ] ||
    fail "$1: ftn is $(getent passwd ftn)"
  [ "$(getent group ftn | cut -d: -f3)" = 64000 ] || fail "$1: group ftn is $(getent group ftn)"
  [ "$(stat -c %U /var/spool/ftn)" = ftn ] || fail "$1: /var/spool/ftn is not ftn's"
}

# The package's log: ftn's, 0640, and written by a run as ftn.
check_log() {
  [ "$(stat -c '%U:%G %a' /var/log/fido/quorvex.log)" = "ftn:ftn 640" ] ||
    fail "$1: /var/log/fido/quorvex.log is $(stat -c '%U:%G %a' /var/log/fido/quorvex.log)"
}

echo "-- cmake --install into a scratch prefix"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
expected="bin/quorvex
etc/logrotate.d/quorvex
lib/systemd/system/quorvex-request.service
lib/systemd/system/quorvex-request.timer
lib/systemd/system/quorvex.service
lib/systemd/system/quorvex.timer
share/doc/quorvex/changelog.gz
share/doc/quorvex/copyright
share/doc/quorvex/quorvex.cfg
share/man/man1/quorvex.1.gz"
got=$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "cmake --install put these files: $got"
check_stripped "$work/prefix/bin/quorvex" "cmake --install's quorvex"
check_default_config "$work/prefix/bin/quorvex"

echo "-- cpack -G DEB"
# The package's maintainer is its builder's: where the build names none, the
# one that Debian's tools would take (DEBFULLNAME, DEBEMAIL), else root of
# this machine.
contact=$(sed -n 's/^CPACK_PACKAGE_CONTACT:STRING=//p' "$build/CMakeCache.txt")
lintian_suppress=()
if [ -z "$contact" ]; then
  (cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 && fail "cpack made a package without a maintainer"
  grep -q "maintainer" "$work/cpack.log" || fail "cpack without a maintainer: $(cat "$work/cpack.log")"
  contact="${DEBFULLNAME:-quorvex package test} <${DEBEMAIL:-root@$(hostname --fqdn)}>"
  echo "   (the build names no maintainer: built for $contact)"
  # A local address stands in for a maker's; lintian rightly says no one
  # could write to it, which is not the package's fault.
  [ -n "${DEBEMAIL:-}" ] ||
    lintian_suppress=(--suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog,root-in-contact)
  reset_contact=1
  cmake -DCPACK_PACKAGE_CONTACT="$contact" "$build" >/dev/null
  cmake --build "$build" >/dev/null
fi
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
for word in journal JAM Squish prune --request; do
  dpkg-deb -f "$deb" Description | grep -qe "$word" || fail "the description does not name $word"
done
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$contact" ] ||
  fail "the package's maintainer: $(dpkg-deb -f "$deb" Maintainer)"
zcat "$build/changelog.gz" | grep -qF -- " -- $contact  " || fail "the changelog is not signed by $contact"
for word in journal JAM Squish prune --request; do
  zcat "$build/changelog.gz" | grep -qe "$word" || fail "the changelog does not name $word"
done
mkdir "$work/deb"
dpkg-deb -x "$deb" "$work/deb"
check_stripped "$work/deb/usr/bin/quorvex" "the package's quorvex"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\.||')

if command -v lintian >/dev/null; then
  echo "-- lintian $(basename "$deb")"
  # Errors fail; warnings are shown (the README lists those that remain).
  # The hardening tags are only informational, and fail too.
  lintian_status=0
  lintian --fail-on error --display-info "${lintian_suppress[@]}" "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
  cat "$work/lintian.log"
  [ "$lintian_status" = 0 ] || fail "lintian reports errors"
  if grep -E 'hardening-no-(bindnow|fortify-functions|relro|pie)' "$work/lintian.log"; then
    fail "the program is built without the distribution's hardening"
  fi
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
if [ "$ftn_was_there" = 0 ]; then
  check_ftn_64000 "quorvex installed first"
else
  echo "   (the user ftn was there before: how the package makes it is not checked)"
fi
[ "$(stat -c %U /var/log/fido)" = ftn ] || fail "/var/log/fido is not ftn's"
check_log "installed"
units="quorvex.service quorvex.timer quorvex-request.service quorvex-request.timer"
for unit in $units; do
  [ -f "/lib/systemd/system/$unit" ] || fail "/lib/systemd/system/$unit is not installed"
  # Installed, not enabled, not started: the sysop enables the timers.
  for link in /etc/systemd/system/*.wants/"$unit"; do
    [ ! -e "$link" ] || fail "installing enabled $unit ($link)"
  done
done
for unit in quorvex.service quorvex-request.service; do
  f=/lib/systemd/system/$unit
  grep -qx 'User=ftn' "$f" || fail "$unit does not run as ftn"
  for line in ProtectSystem=strict PrivateTmp=yes NoNewPrivileges=yes \
      'ReadWritePaths=-/var/spool/fido -/var/spool/ftn -/var/log/fido'; do
    grep -qxF "$line" "$f" || fail "$unit lacks $line"
  done
done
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

echo "-- systemd-analyze verify the installed units"
if ! command -v systemd-analyze >/dev/null; then
  echo "   skipped: systemd-analyze is not installed (apt-get install systemd)"
else
  (cd / && systemd-analyze verify $(printf '/lib/systemd/system/%s ' $units)) \
    >"$work/verify.log" 2>&1 || fail "the systemd units do not verify: $(cat "$work/verify.log")"
  # Its warnings name the unit at fault; the package's units have none.
  if grep -q 'quorvex' "$work/verify.log"; then fail "systemd-analyze verify: $(cat "$work/verify.log")"; fi
fi

echo "-- the README's setup steps, as they stand"
# The shell blocks of its "Setting it up" section, run as one script on the
# installed package, on a machine without a node of its own; the systemctl
# lines only where systemd runs the machine.
readme_script=$work/setup.sh
awk '/^### Setting it up/ { on = 1; next } on && /^##/ { on = 0 }
     on && /^```sh$/ { code = 1; next } on && /^```$/ { code = 0; next }
     on && code' "$source_dir/README.md" >"$readme_script"
grep -q 'quorvex -v' "$readme_script" || fail "no setup steps found in README.md: $(cat "$readme_script")"
if [ -e /etc/fido ] || [ -e /var/spool/fido ]; then
  echo "   skipped: this machine has /etc/fido or /var/spool/fido of its own, which the steps would change"
else
  readme_made=(/etc/fido /var/spool/fido)
  if ! systemd_running; then
    echo "   (systemd does not run this machine: the steps' systemctl lines are left out)"
    sed -i 's/^systemctl /: systemctl /' "$readme_script"
  fi
  status=0
  (cd / && PATH=/usr/sbin:/usr/bin:/sbin:/bin bash -eu "$readme_script") >"$work/setup.log" 2>&1 || status=$?
  [ "$status" = 0 ] || fail "the README's steps end with status $status: $(cat "$work/setup.log")"
  [ "$(stat -c '%U:%G %a' /etc/fido/quorvex.cfg)" = "root:ftn 640" ] ||
    fail "the README's configuration is $(stat -c '%U:%G %a' /etc/fido/quorvex.cfg)"
  check_log "after the README's steps"
  # The service's own command as its own user, which is what the timer runs.
  exec_start=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/quorvex.service)
  unit_user=$(sed -n 's/^User=//p' /lib/systemd/system/quorvex.service)
  status=0
  output=$(cd / && runuser -u "$unit_user" -- $exec_start 2>&1) || status=$?
  [ "$status" = 0 ] || fail "'$exec_start' as $unit_user after the README's steps: status $status: $output"
  check_log "after the service's command"
  if systemd_running; then
    systemctl start quorvex.service || fail "quorvex.service failed: $(journalctl -u quorvex --no-pager | tail -20)"
    systemctl start quorvex-request.service ||
      fail "quorvex-request.service failed: $(journalctl -u quorvex-request --no-pager | tail -20)"
    systemctl disable --now quorvex.timer quorvex-request.timer >/dev/null 2>&1 || true
    check_log "after a run under quorvex.service"
  else
    echo "   a run under the units themselves: skipped, systemd is not PID 1 here ($(ps -p 1 -o comm= 2>/dev/null || echo unknown))"
  fi
  rm -rf /etc/fido /var/spool/fido
  readme_made=()
fi

echo "-- dpkg -r quorvex, then dpkg -i again over the user it made"
dpkg -r quorvex >/dev/null
installed=1
dpkg -i "$deb" >/dev/null || fail "a second install fails"
check_log "installed again"

echo "-- binkd installed after quorvex"
binkd_checked=0
if [ "$binkd_was_there" = 1 ] || [ "$ftn_was_there" = 1 ]; then
  echo "   skipped: binkd or the user ftn was on this machine before the test"
elif ! install_binkd; then
  echo "   skipped: apt-get cannot install binkd here: $(tail -1 "$work/binkd.log")"
else
  binkd_checked=1
  check_ftn_64000 "binkd after quorvex"
  # The mailer's own spool, which its package ships as 64000's, is ftn's.
  runuser -u ftn -- touch /var/spool/ftn/inb/.quorvex-test ||
    fail "ftn cannot write binkd's inbound: $(stat -c '%u:%g %a' /var/spool/ftn/inb)"
  rm -f /var/spool/ftn/inb/.quorvex-test
  dpkg --purge binkd >/dev/null 2>&1
  binkd_installed=0
fi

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
[ ! -e /var/log/fido/quorvex.log ] || fail "/var/log/fido/quorvex.log is left after purging"

echo "-- binkd installed before quorvex"
if [ "$binkd_checked" = 0 ]; then
  echo "   skipped: as binkd after quorvex"
else
  forget_ftn
  install_binkd || fail "binkd installs once, not twice: $(tail -1 "$work/binkd.log")"
  ftn_binkd=$(getent passwd ftn)
  installed=1
  dpkg -i "$deb" >/dev/null || fail "quorvex does not install after binkd"
  [ "$(getent passwd ftn)" = "$ftn_binkd" ] || fail "quorvex changed binkd's ftn: $(getent passwd ftn)"
  check_ftn_64000 "binkd before quorvex"
  check_log "installed after binkd"
  dpkg --purge quorvex >/dev/null
  installed=0
  dpkg --purge binkd >/dev/null 2>&1
  binkd_installed=0
fi
echo "package: installed, ran, found its manual page, removed without a trace"
