#!/usr/bin/env bash
# How long each fixed wait of a complete run of the real binary lasts, from
# the moment the program asks for it to the moment it wakes. Every wait is
# one clock_nanosleep to an absolute deadline, set as the wait begins; strace
# (on the program's own thread) gives when each sleep was entered and how
# long it lasted, and the deadline it was given. Work that the program starts
# inside a wait, before it sleeps, is thus part of the wait, as it should be.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
command -v strace >/dev/null || apt-get install -y -qq strace >/dev/null
bbs="$(mktemp -d)"
trap 'rm -rf "$bbs"' EXIT
"$build/tools/make_demo_bbs" "$bbs" >/dev/null
(cd "$bbs/node1" && strace -ttt -T -e trace=clock_nanosleep -o "$bbs/trace" \
   "$OLDPWD/$build/parvex12" 20 30 "$bbs/sys" "$bbs/node1" >/dev/null)
# Each line: the entry time (wall clock), the deadline (monotonic clock) and
# the time slept. A wait began at its deadline less its nominal length; the
# two clocks are tied together by the wait that entered its sleep soonest
# after its beginning.
grep clock_nanosleep "$bbs/trace" |
  sed -E 's/^([0-9.]+) .*tv_sec=([0-9]+), tv_nsec=([0-9]+).*<([0-9.]+)>$/\1 \2 \3 \4/' |
  awk '
  BEGIN { split("750 3000 100 100 100 100 100 1000 500", nominal, " ") }
  { entry[NR] = $1; deadline[NR] = $2 + $3 / 1e9; slept[NR] = $4
    start = deadline[NR] - nominal[NR] / 1000
    if (NR == 1 || entry[NR] - start < offset) offset = entry[NR] - start }
  END {
    for (i = 1; i <= NR; ++i) {
      began = deadline[i] - nominal[i] / 1000 + offset
      ms = (entry[i] + slept[i] - began) * 1000; d = ms - nominal[i]; if (d < 0) d = -d
      if (d > worst) worst = d
      printf "wait %d: nominal %5d ms, measured %9.3f ms, off by %.3f ms\n", i, nominal[i], ms, d
    }
    printf "largest deviation: %.3f ms\n", worst }'
