#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARG...]: runs a Windows program under wine, in
# a wine prefix of its own that is made on first use, without wine's debug
# output. Standard output and the exit status are the program's.
set -eu
prefix=${1:?usage: wine-run.sh PREFIX PROGRAM [ARG...]}
shift
case $prefix in /*) ;; *) prefix=$PWD/$prefix ;; esac
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=wineserver
export WINEPREFIX="$prefix" WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and asking for them waits for
# a download.
export WINEDLLOVERRIDES="mscoree,mshtml="
# How long a second caller waits for the first one to make the prefix.
lock_wait=${QUORVEX_WINE_LOCK_WAIT:-240}
# wine writes the registry lazily, so system.reg says nothing of whether the
# prefix is made: wineboot's success leaves a mark of our own.
made=$prefix/.wineboot-done
if [ ! -f "$made" ]; then
  mkdir -p "$prefix"
  (
    if ! flock -w "$lock_wait" 9; then
      echo "wine-run.sh: waited $lock_wait s for $prefix.lock, which another wine-run.sh holds while it makes the prefix" >&2
      exit 1
    fi
    # wineboot starts wine's services, which live on after it: they must
    # not inherit the lock's descriptor, or they would hold the lock for as
    # long as they live and every later caller would wait for them.
    if [ ! -f "$made" ]; then
      if ! timeout "$lock_wait" "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&-; then
        echo "wine-run.sh: wineboot --init failed or took over $lock_wait s in $prefix" >&2
        exit 1
      fi
      : >"$made"
    fi
  ) 9>"$prefix.lock"
fi
# Drive T: is the machine's temporary directory, for the tests of drive
# letters (they name it in QUORVEX_TEST_DRIVE).
[ -e "$prefix/dosdevices/t:" ] || ln -sfn "${TMPDIR:-/tmp}" "$prefix/dosdevices/t:"
export QUORVEX_TEST_DRIVE=T:
# The wine server and wine's own services outlive the program that starts
# them: started here, detached, they hold none of the caller's pipes (a
# caller that reads the output to its end would wait for them otherwise).
# The server stays a minute after its last program; it was running already
# when it refuses to start.
if "$server" -p60 </dev/null >/dev/null 2>&1; then
  "$wine" wineboot </dev/null >/dev/null 2>&1 || true
fi
exec "$wine" "$@"
