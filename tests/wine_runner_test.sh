#!/bin/bash
# wine_runner_test.sh DIR: cmake/wine-run.sh on a fresh prefix in DIR. Two
# calls at once both finish, and a call that finds the prefix half made
# while the first call's wine services still run (they live on after it)
# finishes too: no lock is held by a process that outlives its command, and
# no wait is without a bound.
set -euo pipefail
dir=${1:?usage: wine_runner_test.sh DIR}
runner=$(cd "$(dirname "$0")/.." && pwd)/cmake/wine-run.sh
prefix=$dir/prefix
rm -rf "$dir"
mkdir -p "$dir"
stop_wine() { WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT
fail() { echo "wine_runner_test: $*" >&2; exit 1; }

# One echo under wine's own command interpreter, bounded.
run() { timeout 240 "$runner" "$prefix" cmd /c echo "$1" </dev/null 2>/dev/null | tr -d '\r'; }

run first >"$dir/first.out" &
first=$!
run second >"$dir/second.out" &
second=$!
wait "$first" || fail "the first call failed or timed out"
wait "$second" || fail "the second call, started with the first, failed or timed out"
[ "$(cat "$dir/first.out")" = first ] || fail "the first call printed '$(cat "$dir/first.out")'"
[ "$(cat "$dir/second.out")" = second ] || fail "the second call printed '$(cat "$dir/second.out")'"

# wine's services of the first calls are still running; a caller that finds
# the prefix not yet marked as made takes the lock they would have held.
# (wine's processes are known by the prefix in their environment.)
living=0
for environ in /proc/[0-9]*/environ; do
  { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" && living=$((living + 1))
done
[ "$living" -gt 0 ] || fail "no wine process of the prefix is left running: the case is not the one tested"
rm -f "$prefix/.wineboot-done"
[ "$(run third)" = third ] || fail "a call on a prefix whose services still run did not finish"
echo "wine_runner_test: passed"
