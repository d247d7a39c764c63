#!/usr/bin/env bash
# Peak resident memory of a complete run of the real binary on the demo BBS,
# with its output redirected and on a terminal (where the title is drawn).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
command -v /usr/bin/time >/dev/null || apt-get install -y -qq time >/dev/null
bbs="$(mktemp -d)"
trap 'rm -rf "$bbs"' EXIT
run() {
  rm -rf "$bbs"/*
  "$build/tools/make_demo_bbs" "$bbs" >/dev/null
  (cd "$bbs/node1" && /usr/bin/time -f "%M" -o "$bbs/rss" \
     "$OLDPWD/$build/parvex12" 20 30 "$bbs/sys" "$bbs/node1" >"$1" 2>&1) || true
  echo "$(cat "$bbs/rss") KiB"
}
echo "redirected: peak resident memory $(run /dev/null)"
if command -v script >/dev/null; then
  rm -rf "$bbs"/*
  "$build/tools/make_demo_bbs" "$bbs" >/dev/null
  (cd "$bbs/node1" && TERM=xterm-256color script -qec \
     "/usr/bin/time -f %M -o $bbs/rss $OLDPWD/$build/parvex12 20 30 $bbs/sys $bbs/node1" \
     /dev/null >/dev/null) || true
  echo "terminal:   peak resident memory $(cat "$bbs/rss") KiB"
fi
