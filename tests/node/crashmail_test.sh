#!/bin/bash
# crashmail_test.sh: quorvex between a real tosser's two sides. CrashMail II
# tosses the robots' replies into a *.msg netmail area, quorvex harvests them
# into the uplinks' lists, and CrashMail's AreaFix then offers every area of
# those lists, with its description, to a downlink that asks for %LIST.
#   crashmail_test.sh QUORVEX_BINARY [EMULATOR...]
# With an emulator (wine for quorvex.exe), quorvex runs through it, and the
# netmail directory is given as that host sees it.
set -euo pipefail
quorvex=$1
shift
emulator=("$@")
run_quorvex() { "${emulator[@]}" "$quorvex" "$@"; }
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
DOMAIN "fidonet"
NODE 2:5020/52.0 "" ""
NODE 2:5020/77.0 "" ""
NODE 2:463/1.0 "" ""
NETMAIL "NETMAIL" 2:5020/1042.0 MSG "$work/netmail"
AREA "BAD" 2:5020/1042.0 MSG "$work/bad"
PREFS

# The robots' replies, each in its own layout, and netmail that must stay.
forty=$(printf '%40s' '')
indent=$(printf '%24s' '')
cat > fastecho.txt <<TEXT
Available areas for John Doe (2:5020/1042)

'*' - area active 

* FIDO.SYSOP .............. Sysops of FidoNet
  R50.HUMOR ............... Jokes and funny
${forty}stories
* SU.GENERAL .............. General talk
[continued]

3 areas available
--- FastEcho 1.46
TEXT
cat > gecho.txt <<TEXT
Area list for 2:5020/1042 from 2:5020/77

 '+' linked, '-' not linked, ' ' passive
-------------------------------------------------------------
+SU.HARDW.PC         PC hardware
 SU.MODEMS	Modems and lines
-SU.OS2              OS/2 users
-------------------------------------------------------------
3 areas
--- GEcho 1.20/Pro
TEXT
cat > sqafix.txt <<TEXT
List of existing areas:

UA.GENERAL ...........  "Ukrainian talk"
UA.SYSOP .............  "Sysops of
${indent}Ukraine"
UA.HUMOR .............  "Humour" (read-only)
( continued in the next message )
--- SqaFix 1.08
TEXT
printf 'Hello John,\nhow are you?\n' > hello.txt

write() { crashwrite DIR "$work/in" "$@" >/dev/null; }
write FROMNAME AreaFix FROMADDR 2:5020/52 TONAME "John Doe" TOADDR 2:5020/1042 \
  SUBJECT "List of areas available " TEXT fastecho.txt
write FROMNAME GEcho FROMADDR 2:5020/77 TONAME "John Doe" TOADDR 2:5020/1042 \
  SUBJECT "List request" TEXT gecho.txt
write FROMNAME SqaFix FROMADDR 2:463/1 TONAME "John Doe" TOADDR 2:5020/1042 \
  SUBJECT "List of available areas " TEXT sqafix.txt
write FROMNAME "Jane Roe" FROMADDR 2:5020/52 TONAME "John Doe" TOADDR 2:5020/1042 \
  SUBJECT "Hello" TEXT hello.txt
write FROMNAME AreaFix FROMADDR 2:5020/52 TONAME "Jane Roe" TOADDR 2:5020/1042 \
  SUBJECT "List of areas available " TEXT fastecho.txt
crashmail SETTINGS "$work/crashmail.prefs" TOSSDIR "$work/in" NOSECURITY >/dev/null
[ "$(ls netmail | wc -l)" -eq 5 ] || fail "crashmail did not toss five messages: $(ls netmail)"

# quorvex on that node.
cat > node/quorvex.cfg <<CFG
netmail=${emulator[0]:+Z:}$work/netmail
sysop=John Doe
address=5020/1042
node=5020/52 fastecho.lst fastecho
node=5020/77 gecho.lst gecho
node=463/1 sqafix.lst squish
CFG
output=$(run_quorvex -c node/quorvex.cfg) || fail "quorvex exited with $?"
[ -z "$output" ] || fail "quorvex printed: $output"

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
expect gecho.lst "SU.HARDW.PC PC hardware" "SU.MODEMS Modems and lines" "SU.OS2 OS/2 users"
expect sqafix.lst "UA.GENERAL Ukrainian talk" "UA.SYSOP Sysops of Ukraine" "UA.HUMOR Humour"

left=$(ls netmail/*.msg | wc -l)
[ "$left" -eq 2 ] || fail "expected the two other messages to stay, found $left"
grep -alq "Hello John" netmail/*.msg || fail "the ordinary netmail is gone"
grep -alq "Jane Roe" netmail/*.msg || fail "the reply to another addressee is gone"

# CrashMail reads the lists as forward-request files and answers %LIST.
cat >> crashmail.prefs <<PREFS
INCLUDEFORWARD
AREAFIXNAME "AreaFix"
AREAFIXHELP "/usr/share/crashmail/AreafixHelp.txt"
AREALIST 2:5020/52.0 "$work/node/fastecho.lst" GROUP A FORWARD DESC
AREALIST 2:5020/77.0 "$work/node/gecho.lst" GROUP A FORWARD DESC
AREALIST 2:463/1.0 "$work/node/sqafix.lst" GROUP A FORWARD DESC
NODE 2:5020/1043.0 "" "" FORWARDREQ
AREAFIXINFO "secret" "A" "" ""
DEFAULTGROUP A
ROUTE "2:5020/1043.0" "2:5020/1043.0" 2:5020/1042.0
PREFS
printf '%%LIST\n' > request.txt
write FROMNAME "Bob Downlink" FROMADDR 2:5020/1043 TONAME AreaFix TOADDR 2:5020/1042 \
  SUBJECT "secret" TEXT request.txt
crashmail SETTINGS "$work/crashmail.prefs" TOSSDIR "$work/in" NOSECURITY >/dev/null
answer=$(find out pkt -type f -exec cat {} + | tr '\r\0' '\n\n')
grep -aq "AreaFix list of areas" <<<"$answer" || fail "no %LIST answer from crashmail: $(ls out pkt)"
for list in fastecho gecho sqafix; do
  while IFS= read -r line; do
    line=${line%$'\r'}
    tag=${line%% *}
    description=${line#* }
    grep -aEq "^ $tag +$description( |$)" <<<"$answer" ||
      fail "the %LIST answer lacks $tag with \"$description\""
  done < "node/$list.lst"
done

# The downlink's side: its own CrashMail tosses that answer into its netmail
# area, and quorvex there reads it as a crashmail reply; the receipt that
# CrashMail sends before the list stays.
mkdir -p down/in down/out down/tmp down/pkt down/netmail down/bad down/node
cat > down/crashmail.prefs <<PREFS
SYSOP "Bob Downlink"
LOGFILE "$work/down/crashmail.log"
LOGLEVEL 6
INBOUND "$work/down/in"
OUTBOUND "$work/down/out"
TEMPDIR "$work/down/tmp"
CREATEPKTDIR "$work/down/tmp"
PACKETDIR "$work/down/pkt"
DEFAULTZONE 2
AKA 2:5020/1043.0
DOMAIN "fidonet"
NODE 2:5020/1042.0 "" ""
NETMAIL "NETMAIL" 2:5020/1043.0 MSG "$work/down/netmail"
AREA "BAD" 2:5020/1043.0 MSG "$work/down/bad"
PREFS
n=0
for packet in $(find out pkt -type f); do
  n=$((n + 1))
  cp "$packet" "down/in/$(printf '%08x' $n).pkt"
done
crashmail SETTINGS "$work/down/crashmail.prefs" TOSSDIR "$work/down/in" NOSECURITY >/dev/null
cat > down/node/quorvex.cfg <<CFG
netmail=${emulator[0]:+Z:}$work/down/netmail
sysop=Bob Downlink
address=5020/1043
node=5020/1042 hub.lst crashmail
CFG
output=$(run_quorvex -c down/node/quorvex.cfg) || fail "quorvex exited with $? on the downlink"
[ -z "$output" ] || fail "quorvex printed on the downlink: $output"
# CrashMail lists the areas sorted by tag.
cat node/fastecho.lst node/gecho.lst node/sqafix.lst | LC_ALL=C sort | cmp -s - down/node/hub.lst || {
  cat -A down/node/hub.lst
  fail "the downlink's list is not every area of the hub's lists"
}
[ "$(ls down/netmail/*.msg | wc -l)" -eq 1 ] || fail "expected the receipt to stay: $(ls down/netmail)"
grep -aq "AreaFix response" down/netmail/*.msg || fail "the receipt is gone"

# Between zones: CrashMail stores netmail from another zone with its INTL
# line, and quorvex tells two uplinks of one net/node in two zones apart by
# it. A reply from a zone that has no such uplink stays.
mkdir -p netmail2
sed -e "s|^NETMAIL .*|NETMAIL \"NETMAIL\" 2:5020/1042.0 MSG \"$work/netmail2\"|" \
  -e '/^AREALIST\|^INCLUDEFORWARD\|^AREAFIX\|^NODE 2:5020\/1043\|^ROUTE\|^DEFAULTGROUP/d' \
  crashmail.prefs > zones.prefs
cat >> zones.prefs <<PREFS
NODE 1:5020/52.0 "" ""
NODE 3:5020/52.0 "" ""
PREFS
cat > zone1.txt <<TEXT
+Z1.GENERAL          Zone 1 talk
--- GEcho 1.20/Pro
TEXT
write FROMNAME GEcho FROMADDR 1:5020/52 TONAME "John Doe" TOADDR 2:5020/1042 \
  SUBJECT "List request" TEXT zone1.txt
write FROMNAME GEcho FROMADDR 2:5020/52 TONAME "John Doe" TOADDR 2:5020/1042 \
  SUBJECT "List request" TEXT gecho.txt
write FROMNAME GEcho FROMADDR 3:5020/52 TONAME "John Doe" TOADDR 2:5020/1042 \
  SUBJECT "List request" TEXT zone1.txt
crashmail SETTINGS "$work/zones.prefs" TOSSDIR "$work/in" NOSECURITY >/dev/null
[ "$(ls netmail2 | wc -l)" -eq 3 ] || fail "crashmail did not toss three messages: $(ls netmail2)"
[ "$(grep -alc $'\x01INTL 2:5020/1042 1:5020/52' netmail2/*.msg | wc -l)" -eq 1 ] ||
  fail "crashmail wrote no INTL line for the reply from zone 1"
cat > node/zones.cfg <<CFG
netmail=${emulator[0]:+Z:}$work/netmail2
sysop=John Doe
address=2:5020/1042@fidonet
node=2:5020/52 zone2.lst gecho
node=1:5020/52 zone1.lst gecho
CFG
output=$(run_quorvex -v -c node/zones.cfg) || fail "quorvex exited with $?"
grep -q "from 1:5020/52 -> zone1.lst" <<<"$output" || fail "quorvex printed: $output"
grep -q "from 2:5020/52 -> zone2.lst" <<<"$output" || fail "quorvex printed: $output"
expect zone1.lst "Z1.GENERAL Zone 1 talk"
expect zone2.lst "SU.HARDW.PC PC hardware" "SU.MODEMS Modems and lines" "SU.OS2 OS/2 users"
left=$(ls netmail2/*.msg | wc -l)
[ "$left" -eq 1 ] || fail "expected the reply from zone 3 to stay, found $left"
grep -alq $'\x01INTL 2:5020/1042 3:5020/52' netmail2/*.msg || fail "the reply from zone 3 is gone"

echo "crashmail and quorvex: all areas harvested, listed and offered, read back from crashmail's answer, zones told apart"
