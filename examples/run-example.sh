#!/bin/sh
# Runs quorvex on a fresh copy of the example node and shows what it did.
#   run-example.sh BUILD_DIR
set -eu
build=${1:?usage: run-example.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
node="$build/example-node"

rm -rf "$node"
cp -R "$here/node" "$node"
mkdir -p "$node/netmail"
"$build/make_msg" "$node/netmail" "$node"/netmail-src/*.txt

echo "== netmail before: $(cd "$node/netmail" && ls | tr '\n' ' ')"
echo "== quorvex -v -c $node/quorvex.cfg"
status=0
"$build/quorvex" -v -c "$node/quorvex.cfg" || status=$?
echo "== exit status $status"
echo "== netmail after: $(cd "$node/netmail" && ls | tr '\n' ' ')"
for list in fastecho.lst gecho.lst sqafix.lst; do
  echo "== $list"
  tr -d '\r' < "$node/$list"
done
exit "$status"
