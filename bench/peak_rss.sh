#!/usr/bin/env bash
# Peak resident memory of a complete run of the real binary on the demo BBS,
# with its output redirected, on a terminal (where the title is drawn in
# blocks), and on a sixel terminal at the picture's own size and at twice it.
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
if command -v python3 >/dev/null; then
  for size in "100 40 1000 800" "200 60 2000 1200"; do
    rm -rf "$bbs"/*
    "$build/tools/make_demo_bbs" "$bbs" >/dev/null
    # shellcheck disable=SC2086
    shown=$(bench/sixel_terminal.py $size "$bbs/node1" /usr/bin/time -f %M -o "$bbs/rss" \
      "$PWD/$build/parvex12" 20 30 "$bbs/sys" "$bbs/node1")
    echo "sixel terminal ${size%% *} columns ($shown): peak resident memory $(cat "$bbs/rss") KiB"
  done
fi
