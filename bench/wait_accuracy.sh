#!/usr/bin/env bash
# How long each fixed wait of a complete run of the real binary lasts: every
# wait is one clock_nanosleep, timed by strace.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
command -v strace >/dev/null || apt-get install -y -qq strace >/dev/null
bbs="$(mktemp -d)"
trap 'rm -rf "$bbs"' EXIT
"$build/tools/make_demo_bbs" "$bbs" >/dev/null
(cd "$bbs/node1" && strace -f -T -e trace=clock_nanosleep -o "$bbs/trace" \
   "$OLDPWD/$build/parvex12" 20 30 "$bbs/sys" "$bbs/node1" >/dev/null)
# Each line ends in <seconds>; print the wait in ms beside the nearest nominal.
grep -o '<[0-9.]*>' "$bbs/trace" | tr -d '<>' | awk '
  BEGIN { split("750 3000 100 100 100 100 100 1000 500", nominal, " ") }
  { ms = $1 * 1000; n = nominal[NR]; d = ms - n; if (d < 0) d = -d;
    if (d > worst) worst = d;
    printf "wait %d: nominal %5d ms, measured %9.3f ms, off by %.3f ms\n", NR, n, ms, d }
  END { printf "largest deviation: %.3f ms\n", worst }'
