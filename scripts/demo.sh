#!/usr/bin/env bash
# Installs what building the door needs (scripts/install-deps.sh demo), builds
# the door, makes a small demo BBS in a scratch directory, runs the door on it
# as a BBS would for caller 1, and shows what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh demo
# In build/, as scripts/build.sh configures it, only the door (with its
# plugins) and the demo BBS maker: the tests are for scripts/test.sh.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target parvex12 make_demo_bbs >/dev/null
bin="$PWD/build"
bbs="$(mktemp -d "${TMPDIR:-/tmp}/parvex12-demo-XXXXXX")"
"$bin/tools/make_demo_bbs" "$bbs"
cp -r "$bbs" "$bbs.before"

echo "--- running: parvex12 20 30 $bbs/sys $bbs/node1  (in $bbs/node1)"
status=0
(cd "$bbs/node1" && "$bin/parvex12" 20 30 "$bbs/sys" "$bbs/node1") || status=$?
echo
echo "--- exit code: $status"

# cmp -l counts bytes from 1 and gives them in octal; shown here as the
# README's tables give them: offsets from 0, in the caller's 315-byte record,
# and values in decimal.
echo "--- SFUSERS.DAT: bytes that changed (offset from 0, record and offset in it: old -> new, decimal)"
cmp -l "$bbs.before/sys/SFUSERS.DAT" "$bbs/sys/SFUSERS.DAT" |
  awk 'function octal(s,  v, i) { for (i = 1; i <= length(s); i++) v = v * 8 + substr(s, i, 1)
                                   return v }
       { at = $1 - 1; printf "%6d  record %d, byte %3d: %3d -> %3d\n", at, int(at / 315),
         at % 315, octal($2), octal($3) }' || true
echo "--- drop file (node1): changed lines"
diff <(tr -d '\r' <"$bbs.before/node1/SFDOORS.DAT") \
     <(tr -d '\r' <"$bbs/node1/$(ls "$bbs/node1" | grep -i '^sfdoors.dat$')") || true
echo "--- HeySysOp.Log"
cat -A "$bbs/sys/HeySysOp.Log"
echo "--- the demo BBS stays in $bbs (before the run: $bbs.before)"
