#!/bin/bash
# crashmail_jam_test.sh: quorvex and CrashMail II sharing a JAM netmail area.
# CrashMail tosses the robots' replies and other netmail into the base,
# quorvex harvests the replies and deletes them from it, every other header
# stays byte for byte, and CrashMail tosses into the same base again.
#   crashmail_jam_test.sh QUORVEX_BINARY BASE_TOOL
# BASE_TOOL is the tests' own JAM reader (base_tool.cc), written from JAM-001
# apart from quorvex's code. Debian's crashmaint cannot read JAM bases on
# amd64 (it takes their fields as signed bytes), so the base is checked by
# that reader rather than packed.
set -euo pipefail
quorvex=$1
base_tool=$2
if ! command -v crashmail >/dev/null || ! command -v crashwrite >/dev/null; then
  echo "crashmail is not installed (apt-get install crashmail): skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p in out tmp pkt netmail bad node
fail() { echo "FAIL: $*"; exit 1; }

cat > crashmail.prefs <<PREFS
SYSOP "John Doe"
LOGFILE "$work/crashmail.log"
LOGLEVEL 6
INBOUND "$work/in"
OUTBOUND "$work/out"
TEMPDIR "$work/tmp"
CREATEPKTDIR "$work/tmp"
PACKETDIR "$work/pkt"
DEFAULTZONE 2
AKA 2:5020/1042.0
AKA 2:5020/1044.0
DOMAIN "fidonet"
NODE 2:5020/52.0 "" ""
NODE 2:5020/77.0 "" ""
NETMAIL "NETMAIL" 2:5020/1042.0 JAM "$work/netmail/netmail"
AREA "BAD" 2:5020/1042.0 MSG "$work/bad"
PREFS

forty=$(printf '%40s' '')
cat > fastecho.txt <<TEXT
Available areas for John Doe (2:5020/1042)

'*' - area active 

* FIDO.SYSOP .............. Sysops of FidoNet
  R50.HUMOR ............... Jokes and funny
${forty}stories
* SU.GENERAL .............. General talk

3 areas available
--- FastEcho 1.46
TEXT
cat > gecho.txt <<TEXT
Area list for 2:5020/1042 from 2:5020/77

 '+' linked, '-' not linked, ' ' passive
-------------------------------------------------------------
+SU.HARDW.PC         PC hardware
 SU.MODEMS	Modems and lines
-------------------------------------------------------------
2 areas
--- GEcho 1.20/Pro
TEXT
sed 's/SU.GENERAL .............. General talk/DELETED.AREA ............ Never taken/' fastecho.txt \
  > deleted.txt
printf 'Your request was processed.\n--- FastEcho 1.46\n' > receipt.txt
printf 'Hello John,\nhow are you?\n' > hello.txt

write() { crashwrite DIR "$work/in" "$@" >/dev/null; }
toss() { crashmail SETTINGS "$work/crashmail.prefs" TOSSDIR "$work/in" NOSECURITY >/dev/null; }
write FROMNAME AreaFix FROMADDR 2:5020/52 TONAME "John Doe" TOADDR 2:5020/1042 \
  SUBJECT "List of areas available " TEXT fastecho.txt
write FROMNAME AreaFix FROMADDR 2:5020/52 TONAME "John Doe" TOADDR 2:5020/1042 \
  SUBJECT "AreaFix response" TEXT receipt.txt
write FROMNAME "Jane Roe" FROMADDR 2:5020/52 TONAME "John Doe" TOADDR 2:5020/1042 \
  SUBJECT "Hello" TEXT hello.txt
write FROMNAME AreaFix FROMADDR 2:5020/52 TONAME "John Doe" TOADDR 2:5020/1044 \
  SUBJECT "List of areas available " TEXT fastecho.txt
write FROMNAME AreaFix FROMADDR 2:5020/52 TONAME "Jane Roe" TOADDR 2:5020/1042 \
  SUBJECT "List of areas available " TEXT fastecho.txt
write FROMNAME AreaFix FROMADDR 2:5020/52 TONAME "John Doe" TOADDR 2:5020/1042 \
  SUBJECT "List of areas available " TEXT deleted.txt
# check EXPECTED: the base is sound and holds these messages not deleted;
# mod receives its ModCounter.
check() {
  local state
  state=$("$base_tool" check netmail/netmail) || fail "the base: $state"
  [ "${state#* }" = "$1" ] || fail "the base holds $state, expected $1"
  mod=${state%% *}
  mod=${mod#mod=}
}
toss
check "active=6 live=1,2,3,4,5,6"
# The last reply was deleted by another program before quorvex runs.
"$base_tool" delete netmail/netmail 6 || fail "could not mark message 6 deleted"
# Then the GEcho reply, tossed on its own.
write FROMNAME GEcho FROMADDR 2:5020/77 TONAME "John Doe" TOADDR 2:5020/1042 \
  SUBJECT "List request" TEXT gecho.txt
toss
check "active=6 live=1,2,3,4,5,7"
mod_before=$mod
cp netmail/netmail.jhr before.jhr
cp netmail/netmail.jdt before.jdt
cp netmail/netmail.jdx before.jdx

cat > node/quorvex.cfg <<CFG
jam=$work/netmail/netmail
sysop=John Doe
address=5020/1042
node=5020/52 fastecho.lst fastecho
node=5020/77 gecho.lst gecho
CFG
output=$("$quorvex" -v -c node/quorvex.cfg) || fail "quorvex exited with $?"
expected="Harvested $work/netmail/netmail.jhr#1 from 5020/52 -> fastecho.lst
Harvested $work/netmail/netmail.jhr#7 from 5020/77 -> gecho.lst"
grep -q "^Harvested" <<<"$output" || fail "quorvex printed: $output"
[ "$(grep '^Harvested' <<<"$output")" = "$expected" ] || fail "quorvex printed: $output"

expect() {  # expect LIST LINE... : the list holds exactly these CR LF lines
  local list=$1
  shift
  printf '%s\r\n' "$@" | cmp -s - "node/$list" || {
    echo "$list holds:"
    cat -A "node/$list"
    fail "$list is not as expected"
  }
}
expect fastecho.lst "FIDO.SYSOP Sysops of FidoNet" "R50.HUMOR Jokes and funny stories" \
  "SU.GENERAL General talk"
expect gecho.lst "SU.HARDW.PC PC hardware" "SU.MODEMS Modems and lines"

# The base as the tests' own reader sees it: sound, messages 1 and 7 deleted,
# ModCounter raised, the text file and the index as they were.
check "active=4 live=2,3,4,5"
[ "$mod" = $((mod_before + 2)) ] || fail "ModCounter $mod after $mod_before and two deletes"
cmp -s before.jdt netmail/netmail.jdt || fail "the text file changed"
cmp -s before.jdx netmail/netmail.jdx || fail "the index changed"
# Of the header file only ModCounter, ActiveMsgs and the two deleted bits.
allowed="9 10 11 12 13 14 15 16"
for number in 1 7; do
  offset=$("$base_tool" headers netmail/netmail | awk -v n=$number '$1 == n {print $2}')
  allowed="$allowed $((offset + 52 + 3 + 1))"  # cmp counts bytes from 1
done
changed=$({ cmp -l before.jhr netmail/netmail.jhr || true; } | awk '{print $1}' | tr '\n' ' ')
for byte in $changed; do
  [[ " $allowed " == *" $byte "* ]] || fail "header byte $byte changed (changed: $changed)"
done
[ "$(stat -c %s before.jhr)" = "$(stat -c %s netmail/netmail.jhr)" ] || fail "the header file grew"

# CrashMail tosses into the base again, and the next run harvests that reply.
cat > gecho.txt <<TEXT
Area list for 2:5020/1042 from 2:5020/77

-------------------------------------------------------------
-SU.OS2              OS/2 users
-------------------------------------------------------------
1 area
--- GEcho 1.20/Pro
TEXT
write FROMNAME GEcho FROMADDR 2:5020/77 TONAME "John Doe" TOADDR 2:5020/1042 \
  SUBJECT "List request" TEXT gecho.txt
toss
check "active=5 live=2,3,4,5,8"
output=$("$quorvex" -v -c node/quorvex.cfg) || fail "quorvex exited with $? the second time"
[ "$(grep '^Harvested' <<<"$output")" = "Harvested $work/netmail/netmail.jhr#8 from 5020/77 -> gecho.lst" ] ||
  fail "quorvex printed the second time: $output"
expect gecho.lst "SU.HARDW.PC PC hardware" "SU.MODEMS Modems and lines" "SU.OS2 OS/2 users"
check "active=4 live=2,3,4,5"
echo "ok"
