#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARG...]: runs a Windows program under wine, in
# a wine prefix of its own that is made on first use, without wine's debug
# output. Standard output and the exit status are the program's.
set -eu
prefix=${1:?usage: wine-run.sh PREFIX PROGRAM [ARG...]}
shift
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine
export WINEPREFIX="$prefix" WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and asking for them waits for
# a download.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    [ -f "$prefix/system.reg" ] || "$wine" wineboot --init </dev/null >/dev/null 2>&1
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
