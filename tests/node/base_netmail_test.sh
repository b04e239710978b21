#!/bin/bash
# base_netmail_test.sh: the node's own messages in a netmail that is a JAM
# or a Squish base: --request's requests and report=netmail's digest, read
# back by the real libraries, JAMLIB (jamtool) and the Squish MSGAPI
# (sqtool), checked by jamtool check, SQINFO and sqtool sqbase, and written
# and killed in by the libraries afterwards.
#   base_netmail_test.sh QUORVEX_BINARY MSGBASE_TOOLS_DIR
# MSGBASE_TOOLS_DIR holds build.sh, which builds the three tools from their
# own sources with a C compiler.
set -euo pipefail
quorvex=$1
tools_src=$2
if [ ! -x "$tools_src/build.sh" ] || ! command -v cc >/dev/null; then
  echo "the message-base libraries ($tools_src) or a C compiler are missing: skipped"
  exit 77
fi
work=$(mktemp -d)
trap "rm -rf \"$work\"" EXIT; [ -n "${KEEP:-}" ] && trap - EXIT
tools=$("$tools_src/build.sh" "$work/tools" | tail -n 1)
[ -x "$tools/jamtool" ] || tools=$work/tools
fail() { echo "FAIL: $*"; exit 1; }
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
# A field of "name=value" in a dump line.
field() { tr ' ,' '\n\n' <<<"$2" | sed -n "s/^$1=//p" | head -n 1; }

cd "$work"
mkdir -p etc spool
cat > etc/quorvex.cfg <<CFG
sysop=John Doe
address=2:5020/1042
node=2:5020/52 $work/fe.lst fastecho
node=2:5020/77.3 $work/hub.lst hpt
uplink=2:5020/52 password=Sekr1t
uplink=2:5020/77.3 password=Other9
CFG
chmod 600 etc/quorvex.cfg

for kind in jam squish; do
  rm -rf spool/* etc/quorvex.lck
  cp etc/quorvex.cfg etc/base.cfg
  if [ $kind = jam ]; then
    "$tools/jamtool" create spool/netmail 1 >/dev/null
    # A message of the tosser's first: the requests come behind it.
    printf 'msg\nattr 1\nfrom Jane Roe\nto John Doe\nsubj Hello\norig 2 5020 52 0\ndest 2 5020 1042 0\nwritten 2026 12 24 17 0 0\ntext %s\nend\n' \
      "$(hex $'Hi John\r')" > first.msgs
    "$tools/jamtool" add spool/netmail first.msgs >/dev/null
    echo "jam=$work/spool/netmail" >> etc/base.cfg
    header=$work/spool/netmail.jhr
  else
    printf 'msg\nattr 1\nfrom Jane Roe\nto John Doe\nsubj Hello\norig 2 5020 52 0\ndest 2 5020 1042 0\nwritten 2026 12 24 17 0 0\ntext %s\nend\n' \
      "$(hex $'Hi John\r')" > first.msgs
    "$tools/sqtool" make squish spool/netmail first.msgs >/dev/null
    echo "squish=$work/spool/netmail" >> etc/base.cfg
    header=$work/spool/netmail.sqd
  fi
  chmod 600 etc/base.cfg
  out=$("$quorvex" -c etc/base.cfg --request -v) || fail "$kind: --request: $out"
  expected="Requested the list from 2:5020/52 to AreaFix: $header#2
Requested the list from 2:5020/77.3 to AreaFix: $header#3"
  [ "$out" = "$expected" ] || fail "$kind: the report: $out"
  # The run's files beside the base, none beside the configuration.
  [ -e spool/quorvex.lck ] && [ -e spool/quorvex.msgid ] || fail "$kind: no lock or serials beside the base"
  [ ! -e etc/quorvex.lck ] && [ ! -e etc/quorvex.msgid ] || fail "$kind: a file beside the configuration"
  [ -z "$(ls etc | grep -v '\.cfg$')" ] || fail "$kind: etc holds $(ls etc)"
  last=$((16#$(cat spool/quorvex.msgid)))
  serials=("$(printf %08x $((last - 1)))" "$(printf %08x "$last")")
  dests=("2:5020/52" "2:5020/77.3")
  subjects=(Sekr1t Other9)

  if [ $kind = jam ]; then
    dump=$("$tools/jamtool" dump spool/netmail)
    for i in 0 1; do
      line=$(grep "^rec $((i + 2)) " <<<"$dump") || fail "jam: no message $((i + 2)): $dump"
      subs=$(field subs "$line")
      # Every field as the request writes it: the addresses, names, MSGID,
      # PID and subject as subfields; Private, Local, Kill/Sent of netmail.
      want="0.0:$(hex 2:5020/1042) 1.0:$(hex "${dests[$i]}") 2.0:$(hex 'John Doe') 3.0:$(hex AreaFix) 4.0:$(hex "2:5020/1042 ${serials[$i]}") 7.0:$(hex 'quorvex 1.0.0') 6.0:$(hex "${subjects[$i]}")"
      got=$(grep -o 'subs=[^ ]*' <<<"$line" | sed 's/^subs=//' | tr ',' ' ')
      [ "$got" = "$want" ] || fail "jam: subfields of $((i + 2)): $got, not $want"
      [ "$(field attr "$line")" = 0x02000025 ] || fail "jam: attributes of $((i + 2)): $line"
      [ "$(field text "$line")" = "$(hex $'%LIST\r--- quorvex 1.0.0\r')" ] || fail "jam: text: $line"
      [ "$(field msgnum "$line")" = $((i + 2)) ] || fail "jam: number: $line"
    done
    "$tools/jamtool" check spool/netmail >/dev/null || fail "jam: check: $("$tools/jamtool" check spool/netmail)"
  else
    dump=$("$tools/sqtool" dump squish spool/netmail)
    for i in 0 1; do
      line=$(grep "^msg $((i + 2)) " <<<"$dump") || fail "squish: no message $((i + 2)): $dump"
      [ "$(field attr "$line")" = 0x00020181 ] || fail "squish: attributes: $line"
      [[ $(field from "$line") == "$(hex 'John Doe')00"* ]] || fail "squish: from: $line"
      [[ $(field to "$line") == "$(hex AreaFix)00"* ]] || fail "squish: to: $line"
      [[ $(field subj "$line") == "$(hex "${subjects[$i]}")00"* ]] || fail "squish: subject: $line"
      [ "$(field orig "$line")" = 2:5020/1042.0 ] || fail "squish: orig: $line"
      d=${dests[$i]}
      [ "$(field dest "$line")" = "$d$([[ $d == *.* ]] || echo .0)" ] || fail "squish: dest: $line"
      [ "$(field ctrl "$line")" = "$(hex $'\x01'"MSGID: 2:5020/1042 ${serials[$i]}"$'\x01''PID: quorvex 1.0.0')00" ] ||
        fail "squish: control: $line"
      [ "$(field text "$line")" = "$(hex $'%LIST\r--- quorvex 1.0.0\r')" ] || fail "squish: text: $line"
    done
    "$tools/sqinfo" spool/netmail -e >/dev/null || fail "squish: sqinfo: $("$tools/sqinfo" spool/netmail -e)"
    "$tools/sqtool" sqbase spool/netmail >/dev/null || fail "squish: sqbase: $("$tools/sqtool" sqbase spool/netmail)"
  fi

  # A run of the node leaves its own requests (Local) in the base.
  before=$(cksum spool/netmail.*)
  "$quorvex" -c etc/base.cfg >/dev/null || fail "$kind: the run"
  [ "$(cksum spool/netmail.*)" = "$before" ] || fail "$kind: the run changed the base"
  [ -z "$(ls etc | grep -v '\.cfg$')" ] || fail "$kind: the run left $(ls etc) beside the configuration"

  # The libraries go on writing and killing in the base.
  if [ $kind = jam ]; then
    "$tools/jamtool" add spool/netmail first.msgs >/dev/null
    "$tools/jamtool" kill spool/netmail 2 >/dev/null
    "$tools/jamtool" check spool/netmail >/dev/null || fail "jam: check after the library"
    [ "$(grep -c '^rec .* hdr ' <<<"$("$tools/jamtool" dump spool/netmail)")" = 3 ] ||
      fail "jam: after the library: $("$tools/jamtool" dump spool/netmail)"
  else
    "$tools/sqtool" make squish spool/netmail first.msgs >/dev/null
    "$tools/sqtool" kill squish spool/netmail 2 >/dev/null
    "$tools/sqinfo" spool/netmail -e >/dev/null || fail "squish: sqinfo after the library"
    "$tools/sqtool" sqbase spool/netmail >/dev/null || fail "squish: sqbase after the library"
    [ "$(grep -c '^msg ' <<<"$("$tools/sqtool" dump squish spool/netmail)")" = 3 ] ||
      fail "squish: after the library: $("$tools/sqtool" dump squish spool/netmail)"
  fi
done

# A base that another program holds is waited for, then left: the request
# is said, nothing is written.
rm -rf spool/*
"$tools/jamtool" create spool/netmail 1 >/dev/null
{ cat etc/quorvex.cfg; echo "jam=$work/spool/netmail"; } > etc/base.cfg
"$tools/jamtool" hold spool/netmail 5 > held.txt &
holder=$!
for _ in $(seq 100); do grep -q locked held.txt 2>/dev/null && break; sleep 0.05; done
status=0
out=$("$quorvex" -c etc/base.cfg --request --wait 0) || status=$?
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
[ $status = 1 ] || fail "held: status $status"
grep -q "^Can't write the request to 2:5020/52: $work/spool/netmail: netmail.jhr is locked by another program$" <<<"$out" ||
  fail "held: $out"
"$tools/jamtool" check spool/netmail >/dev/null || fail "held: check"

# The digest in a JAM base over three runs: one, then none, then one more.
rm -rf spool/* hub.lst*
"$tools/jamtool" create spool/netmail 1 >/dev/null
cat > etc/digest.cfg <<CFG
sysop=John Doe
address=2:5020/1042
node=2:5020/52 $work/hub.lst hpt
uplink=2:5020/52 prune
report=netmail
jam=$work/spool/netmail
CFG
printf 'A.ONE About A.ONE\r\nA.TWO About A.TWO\r\nA.THREE About A.THREE\r\n' > hub.lst
# hpt's whole %LIST answer with these tags, described "About TAG".
hpt_reply() {
  local text=$'Available areas for 2:5020/1042\r\r' tag description dots
  for tag in "$@"; do
    description="\"About $tag\""
    dots=$(printf '%*s' $((70 - ${#tag} - ${#description})) '' | tr ' ' .)
    text+="*S   $tag $dots $description"$'\r'
  done
  text+=$'\r\'*\' = area is active\r\'S\' = area is rescanable\r\r'
  text+=" $# area(s) available, 0 area(s) linked"$'\r\r'
  text+="Following is the original message text"$'\r'"$(printf '%38s' '' | tr ' ' -)"$'\r%LIST\r\r'
  text+="$(printf '%38s' '' | tr ' ' -)"$'\r\r--- hpt/lnx 1.9 2024-03-02 areafix\r'
  printf 'msg\nattr 1\nfrom AreaFix\nto John Doe\nsubj Areafix reply: list request\norig 2 5020 52 0\ndest 2 5020 1042 0\nwritten 2026 12 24 17 0 0\ntext %s\nend\n' \
    "$(hex "$text")" > reply.msgs
  "$tools/jamtool" add spool/netmail reply.msgs >/dev/null
}
digests() { "$tools/jamtool" dump spool/netmail | grep -c "6.0:$(hex 'New and gone areas')" || true; }
hpt_reply A.ONE A.THREE B.NEW
out=$("$quorvex" -c etc/digest.cfg -n)
grep -q "^Would report 1 new and 1 gone areas to John Doe$" <<<"$out" || fail "digest: dry run: $out"
"$quorvex" -c etc/digest.cfg >/dev/null || fail "digest: first run"
[ "$(digests)" = 1 ] || fail "digest: first run: $("$tools/jamtool" dump spool/netmail)"
line=$("$tools/jamtool" dump spool/netmail | grep "6.0:$(hex 'New and gone areas')")
[ "$(field attr "$line")" = 0x02000015 ] || fail "digest: attributes: $line"
subs=$(grep -o 'subs=[^ ]*' <<<"$line" | sed 's/^subs=//' | tr ',' ' ')
[[ $subs == "0.0:$(hex 2:5020/1042) 1.0:$(hex 2:5020/1042) 2.0:$(hex quorvex) 3.0:$(hex 'John Doe') 4.0:"* ]] ||
  fail "digest: subfields: $subs"
want=$'New and gone areas in the uplinks\' lists: 1 new area, 1 gone area.\r\r2:5020/52, '"$work/hub.lst"$':\r  New area B.NEW About B.NEW\r  Gone area A.TWO (pruned)\r--- quorvex 1.0.0\r'
[ "$(field text "$line")" = "$(hex "$want")" ] || fail "digest: text: $line"
"$tools/jamtool" check spool/netmail >/dev/null || fail "digest: check"
hpt_reply A.ONE A.THREE B.NEW
"$quorvex" -c etc/digest.cfg >/dev/null || fail "digest: second run"
[ "$(digests)" = 1 ] || fail "digest: second run wrote one"
hpt_reply A.ONE B.NEW C.NEW
"$quorvex" -c etc/digest.cfg >/dev/null || fail "digest: third run"
[ "$(digests)" = 2 ] || fail "digest: third run: $(digests)"
"$tools/jamtool" check spool/netmail >/dev/null || fail "digest: check after three runs"
# The library reads it and goes on writing into the base.
"$tools/jamtool" add spool/netmail first.msgs >/dev/null
"$tools/jamtool" check spool/netmail >/dev/null || fail "digest: check after the library"
echo "requests and digests in JAM and Squish bases: OK"
