#!/bin/bash
# request_crashmail_test.sh: the whole loop of a list request between two
# CrashMail II instances, a node and its hub. quorvex --request writes the
# %LIST request into the node's netmail, the node's crashmail packs it, the
# packet goes to the hub, whose AreaFix answers; the answer comes back the
# same way and quorvex harvests it into the node's list.
#   request_crashmail_test.sh QUORVEX_BINARY [EMULATOR...]
set -euo pipefail
quorvex=$1
shift
emulator=("$@")
run_quorvex() { "${emulator[@]}" "$quorvex" "$@"; }
if ! command -v crashmail >/dev/null; then
  echo "crashmail is not installed (apt-get install crashmail): skipped"
  exit 77
fi

work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
for side in node hub; do
  mkdir -p $side/in $side/out $side/tmp $side/pkt $side/netmail $side/bad
done
mkdir -p hub/areas/sysop hub/areas/general hub/areas/humor

cat > node/crashmail.prefs <<PREFS
SYSOP "John Doe"
LOGFILE "$work/node/crashmail.log"
LOGLEVEL 6
INBOUND "$work/node/in"
OUTBOUND "$work/node/out"
TEMPDIR "$work/node/tmp"
CREATEPKTDIR "$work/node/tmp"
PACKETDIR "$work/node/pkt"
DEFAULTZONE 2
ALLOWKILLSENT
AKA 2:5020/1042.0
DOMAIN "fidonet"
NODE 2:5020/52.0 "" ""
ROUTE "*" "2:5020/52.0" 2:5020/1042.0
NETMAIL "NETMAIL" 2:5020/1042.0 MSG "$work/node/netmail"
AREA "BAD" 2:5020/1042.0 MSG "$work/node/bad"
PREFS

cat > hub/crashmail.prefs <<PREFS
SYSOP "Hub Sysop"
LOGFILE "$work/hub/crashmail.log"
LOGLEVEL 6
INBOUND "$work/hub/in"
OUTBOUND "$work/hub/out"
TEMPDIR "$work/hub/tmp"
CREATEPKTDIR "$work/hub/tmp"
PACKETDIR "$work/hub/pkt"
DEFAULTZONE 2
AKA 2:5020/52.0
DOMAIN "fidonet"
AREAFIXNAME "AreaFix"
AREAFIXHELP "/usr/share/crashmail/AreafixHelp.txt"
NODE 2:5020/1042.0 "" ""
AREAFIXINFO "secret" "A" "" ""
DEFAULTGROUP A
ROUTE "*" "2:5020/1042.0" 2:5020/52.0
NETMAIL "NETMAIL" 2:5020/52.0 MSG "$work/hub/netmail"
AREA "BAD" 2:5020/52.0 MSG "$work/hub/bad"
AREA "FIDO.SYSOP" 2:5020/52.0 MSG "$work/hub/areas/sysop"
DESCRIPTION "Sysops of FidoNet"
GROUP A
AREA "SU.GENERAL" 2:5020/52.0 MSG "$work/hub/areas/general"
DESCRIPTION "General talk"
GROUP A
AREA "R50.HUMOR" 2:5020/52.0 MSG "$work/hub/areas/humor"
DESCRIPTION "Jokes and funny stories"
GROUP A
PREFS

# The packets that one side's crashmail made, moved to the other's inbound
# under the names a mailer gives them.
packets=0
carry() {  # carry FROM TO
  local n=0 packet
  for packet in $(find "$1/out" "$1/pkt" -type f); do
    n=$((n + 1))
    packets=$((packets + 1))
    mv "$packet" "$2/in/$(printf '%08x' $packets).pkt"
  done
  [ "$n" -gt 0 ] || fail "$1's crashmail made no packet: $(ls -R "$1/out" "$1/pkt")"
}
crash() { crashmail SETTINGS "$work/$1/crashmail.prefs" "${@:2}" >/dev/null; }

write_config() {  # write_config PASSWORD
  cat > node/quorvex.cfg <<CFG
netmail=${emulator[0]:+Z:}$work/node/netmail
sysop=John Doe
address=2:5020/1042
node=2:5020/52 hub.lst crashmail
uplink=2:5020/52 password=$1
CFG
  chmod 600 node/quorvex.cfg
}

# One round: the request out, the answer back, the harvest.
round() {  # round PASSWORD
  write_config "$1"
  output=$(run_quorvex -c node/quorvex.cfg --request) || fail "quorvex --request exited with $?: $output"
  [ -z "$output" ] || fail "quorvex --request printed: $output"
  [ "$(ls node/netmail/*.msg | wc -l)" -eq 1 ] || fail "no request in the node's netmail"
  grep -aq "%LIST" node/netmail/*.msg || fail "the request holds no %LIST"
  crash node SCAN
  # Kill/Sent: crashmail deleted the request once it was packed.
  ! ls node/netmail/*.msg >/dev/null 2>&1 || fail "the request stayed after crashmail SCAN: $(ls node/netmail)"
  carry node hub
  crash hub TOSSDIR "$work/hub/in"
  carry hub node
  crash node TOSSDIR "$work/node/in"
  output=$(run_quorvex -c node/quorvex.cfg) || fail "quorvex exited with $?: $output"
  [ -z "$output" ] || fail "quorvex printed: $output"
}

expected=$'FIDO.SYSOP Sysops of FidoNet\r\nR50.HUMOR Jokes and funny stories\r\nSU.GENERAL General talk\r'
round secret
[ "$(cat node/hub.lst)" = "$expected" ] || { cat -A node/hub.lst; fail "the list is not the hub's areas"; }
# CrashMail's receipt stays for the sysop, the list answer is gone.
[ "$(ls node/netmail/*.msg | wc -l)" -eq 1 ] || fail "expected the receipt alone: $(ls node/netmail)"
grep -aq "AreaFix response" node/netmail/*.msg || fail "the receipt is gone"
rm node/netmail/*.msg

# A second round brings the same areas: the list does not change.
cp node/hub.lst first.lst
round secret
cmp -s first.lst node/hub.lst || { cat -A node/hub.lst; fail "the second round changed the list"; }
rm node/netmail/*.msg

# A wrong password: the hub's AreaFix refuses, and the refusal stays.
round Wr0ngPw
cmp -s first.lst node/hub.lst || fail "the refusal changed the list"
[ "$(ls node/netmail/*.msg | wc -l)" -eq 1 ] || fail "expected the refusal alone: $(ls node/netmail)"
grep -aq "Sorry, wrong password" node/netmail/*.msg || fail "no refusal in the node's netmail"

echo "quorvex --request: the hub's AreaFix answered, the list holds its areas once, a wrong password is refused"
