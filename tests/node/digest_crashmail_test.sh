#!/bin/bash
# digest_crashmail_test.sh: report=netmail's digest in CrashMail II's *.msg
# netmail area: CrashMail tosses a robot's reply in, quorvex harvests it and
# writes the digest, CrashMail scans the netmail and keeps the digest, which
# is addressed to the node itself, and the next run of quorvex leaves it too.
#   digest_crashmail_test.sh QUORVEX_BINARY
set -euo pipefail
quorvex=$1
if ! command -v crashmail >/dev/null || ! command -v crashwrite >/dev/null; then
  echo "crashmail is not installed (apt-get install crashmail): skipped"
  exit 77
fi
work=$(mktemp -d)
trap "rm -rf \"$work\"" EXIT; [ -n "${KEEP:-}" ] && trap - EXIT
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
NETMAIL "NETMAIL" 2:5020/1042.0 MSG "$work/netmail"
AREA "BAD" 2:5020/1042.0 MSG "$work/bad"
PREFS
cat > fastecho.txt <<TEXT
Available areas for John Doe (2:5020/1042)

'*' - area active 

* FIDO.SYSOP .............. Sysops of FidoNet
  R50.HUMOR ............... Jokes

2 areas available
--- FastEcho 1.46
TEXT
crashwrite DIR "$work/in" FROMNAME AreaFix FROMADDR 2:5020/52 TONAME "John Doe" \
  TOADDR 2:5020/1042 SUBJECT "List of areas available " TEXT fastecho.txt >/dev/null
crashmail SETTINGS "$work/crashmail.prefs" TOSSDIR "$work/in" NOSECURITY >/dev/null
printf 'FIDO.SYSOP Sysops of FidoNet\r\n' > node/fe.lst
cat > node/quorvex.cfg <<CFG
netmail=$work/netmail
sysop=John Doe
address=2:5020/1042
node=2:5020/52 fe.lst fastecho
report=netmail
CFG
out=$("$quorvex" -c node/quorvex.cfg -v) || fail "quorvex: $out"
grep -q "^Reported 1 new and 0 gone areas to John Doe: $work/netmail/.*\.msg$" <<<"$out" ||
  fail "no digest: $out"
digest=$(grep -al "New and gone areas" netmail/*.msg) || fail "no digest in the netmail: $(ls netmail)"
grep -aq "New area R50.HUMOR Jokes" "$digest" || fail "the digest lacks the new area"
before=$(cksum "$digest")
# CrashMail's scan of its netmail: the digest is for this node, and stays.
crashmail SETTINGS "$work/crashmail.prefs" SCAN >/dev/null
[ "$(cksum "$digest" 2>/dev/null)" = "$before" ] || fail "crashmail's scan took the digest"
! find out pkt -type f -exec cat {} + 2>/dev/null | grep -aq "New and gone areas" ||
  fail "crashmail sent the digest away"
# Nor does quorvex take it for a reply.
out=$("$quorvex" -c node/quorvex.cfg -vv) || fail "quorvex again: $out"
grep -q "^Left $digest: " <<<"$out" || grep -q "^Left $work/$digest: " <<<"$out" || fail "not left: $out"
[ "$(cksum "$digest")" = "$before" ] || fail "the second run changed the digest"
echo "the digest in CrashMail's netmail: OK"
