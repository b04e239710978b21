#!/bin/bash
# man_page_test.sh: the manual page renders without a warning, carries the
# project's version, and names every option, key and message that the README
# names, so that the two cannot drift apart unnoticed.
#   man_page_test.sh PAGE README VERSION
set -euo pipefail
page=$1 readme=$2 version=$3
if ! command -v groff >/dev/null || ! command -v man >/dev/null; then
  echo "groff or man is not installed (apt-get install groff-base man-db): skipped"
  exit 77
fi
fail() { echo "FAIL: $*"; exit 1; }

# Both renderers, at a terminal's width and a narrow one, where lines that
# cannot be broken show up.
for width in 80 60; do
  warnings=$(groff -man -Tutf8 -ww -z -rLL="${width}n" "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff at width $width: $warnings"
  warnings=$(MANWIDTH=$width man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man at width $width: $warnings"
done

grep -q "^\.TH QUORVEX 1 [0-9-]* \"quorvex $version\"" "$page" ||
  fail "the .TH line does not name quorvex $version"

# The page as plain text on one long line, without hyphenation, so that a
# phrase is found wherever the page breaks its lines.
text=$(groff -man -Tascii -P-cbou -rLL=1000n -rHY=0 "$page" 2>/dev/null | tr -s ' \n' '  ')
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "CONFIGURATION FILE" DIAGNOSTICS \
               "EXIT STATUS" FILES EXAMPLES; do
  [[ $text == *" $section "* ]] || fail "no section $section"
done

# The first code span of each row of the README's tables of options, keys and
# messages, and every code span of the option cells.
phrases=$(awk '
  /^## Running it/ || /^## The configuration file/ { on = 1 }
  /^## How the lists are converted/ { on = 0 }
  on && /^\| `/ {
    cell = $0; sub(/^\| /, "", cell); sub(/ \|.*/, "", cell)
    while (match(cell, /`[^`]+`/)) {
      print substr(cell, RSTART + 1, RLENGTH - 2)
      cell = substr(cell, RSTART + RLENGTH)
    }
  }' "$readme")
[ "$(wc -l <<<"$phrases")" -ge 20 ] || fail "too few phrases read from $readme: $phrases"
while IFS= read -r phrase; do
  [[ $text == *"$phrase"* ]] || fail "the page does not say: $phrase"
done <<<"$phrases"
# The Windows zip's text: the same page with W1, without a warning, and
# without what only a POSIX host has.
warnings=$(groff -man -Tascii -ww -z -rW1 "$page" 2>&1)
[ -z "$warnings" ] || fail "groff with W1: $warnings"
windows=$(groff -man -Tascii -P-cbou -rLL=1000n -rHY=0 -rW1 "$page" 2>/dev/null | tr -s ' \n' '  ')
for posix in /usr/share/doc systemd cron /etc/fido logrotate; do
  [[ $windows != *"$posix"* ]] || fail "the Windows text speaks of $posix"
done
for phrase in "Task Scheduler" "log=" 'C:\FIDO\NETMAIL'; do
  [[ $windows == *"$phrase"* ]] || fail "the Windows text does not say: $phrase"
done

echo "manual page: no warnings, $(wc -l <<<"$phrases") phrases of the README found"
