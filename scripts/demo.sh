#!/usr/bin/env bash
# Builds the door, makes a small demo BBS in a scratch directory, runs the
# door on it as a BBS would for caller 1, and shows what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh demo
scripts/build.sh >/dev/null
bin="$PWD/build"
bbs="$(mktemp -d "${TMPDIR:-/tmp}/parvex12-demo-XXXXXX")"
"$bin/tools/make_demo_bbs" "$bbs"
cp -r "$bbs" "$bbs.before"

echo "--- running: parvex12 20 30 $bbs/sys $bbs/node1  (in $bbs/node1)"
status=0
(cd "$bbs/node1" && "$bin/parvex12" 20 30 "$bbs/sys" "$bbs/node1") || status=$?
echo
echo "--- exit code: $status"

echo "--- SFUSERS.DAT: bytes that changed (offset, old, new; octal)"
cmp -l "$bbs.before/sys/SFUSERS.DAT" "$bbs/sys/SFUSERS.DAT" || true
echo "--- drop file (node1): changed lines"
diff <(tr -d '\r' <"$bbs.before/node1/SFDOORS.DAT") \
     <(tr -d '\r' <"$bbs/node1/$(ls "$bbs/node1" | grep -i '^sfdoors.dat$')") || true
echo "--- HeySysOp.Log"
cat -A "$bbs/sys/HeySysOp.Log"
echo "--- the demo BBS stays in $bbs (before the run: $bbs.before)"
