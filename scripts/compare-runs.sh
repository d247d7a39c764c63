#!/usr/bin/env bash
# scripts/compare-runs.sh OLD_BUILD_DIR NEW_BUILD_DIR
# Whether a change of the code changed what the program does: runs each
# build's door (parvex12, and parvex12_fast_waits for the failing runs) on
# fresh demo BBSes made by OLD_BUILD_DIR's tools/make_demo_bbs, redirected and
# on a pseudo-terminal, under one fixed wall clock (faketime), and compares
# standard output, standard error, the exit code and every file's bytes and
# mode. Prints "identical" or the differences; exits 1 on any difference.
set -uo pipefail
old=$(cd "$1" && pwd); new=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/compare-runs-XXXXXX)
trap 'rm -rf "$work"' EXIT
export FAKETIME_DONT_FAKE_MONOTONIC=1 TERM=xterm-256color
ft() { faketime -f '@2026-12-25 10:20:30' "$@"; }

# case name | binary | how the BBS is spoiled before the run | args (SYS/NODE replaced)
cases=(
  "normal|parvex12|true|20 30 SYS NODE"
  "fast-normal|parvex12_fast_waits|true|20 30 SYS NODE"
  "usage|parvex12_fast_waits|true|20"
  "badlevel|parvex12_fast_waits|true|abc 30 SYS NODE"
  "nousers|parvex12_fast_waits|rm SYS/SFUSERS.DAT|20 30 SYS NODE"
  "nodrop|parvex12_fast_waits|rm NODE/SFDOORS.DAT|20 30 SYS NODE"
  "nolog|parvex12_fast_waits|rm SYS/HeySysOp.Log|20 30 SYS NODE"
  "rousers|parvex12_fast_waits|chmod 444 SYS/SFUSERS.DAT|20 30 SYS NODE"
  "baddrop|parvex12_fast_waits|printf 'x\r\n' > NODE/SFDOORS.DAT|20 30 SYS NODE"
  "nodir|parvex12_fast_waits|true|20 30 SYS/nowhere NODE"
)

run_one() {  # build-dir tag case mode
  local dir=$1 tag=$2 case_line=$3 mode=$4
  IFS='|' read -r name bin spoil args <<<"$case_line"
  local bbs="$work/$name-$mode-$tag"
  "$old/tools/make_demo_bbs" "$bbs" >/dev/null
  local s=${spoil//SYS/sys}; s=${s//NODE/node1}
  (cd "$bbs" && eval "$s")
  args=${args//SYS/$bbs/sys}; args=${args//NODE/$bbs/node1}
  local out="$work/out-$name-$mode-$tag"; mkdir -p "$out"
  if [[ $mode == redirected ]]; then
    (cd "$bbs/node1" && ft "$dir/$bin" $args >"$out/stdout" 2>"$out/stderr" </dev/null; echo $? >"$out/rc")
  else
    (cd "$bbs/node1" && ft script -qec "$dir/$bin $args" /dev/null >"$out/stdout" 2>"$out/stderr" </dev/null; echo $? >"$out/rc")
  fi
  (cd "$bbs" && find . -printf '%p %m %s\n' | sort >"$out/tree" &&
     find . -type f -print0 | sort -z | xargs -0 sha256sum >"$out/sums")
}

for case_line in "${cases[@]}"; do
  for mode in redirected pty; do
    run_one "$old" old "$case_line" "$mode" &
    run_one "$new" new "$case_line" "$mode" &
  done
done
wait
status=0
for case_line in "${cases[@]}"; do
  name=${case_line%%|*}
  for mode in redirected pty; do
    a="$work/out-$name-$mode-old"; b="$work/out-$name-$mode-new"
    for f in stdout stderr rc tree sums; do
      # A runtime error's address is where the code stands in the image: it
      # moves with every change of the code, so it is left out.
      norm() { sed -E "s#$work/[^/ ]*-$1#BBS#g; s/(Runtime error [0-9]{3} at )[0-9A-F]{4}:[0-9A-F]{4}/\1XXXX:XXXX/g" "$2"; }
      if ! cmp -s <(norm old "$a/$f") <(norm new "$b/$f"); then
        echo "DIFFERENT: $name $mode $f"; status=1
        diff <(norm old "$a/$f" | cat -A | cut -c1-300) <(norm new "$b/$f" | cat -A | cut -c1-300) | head -10
      fi
    done
    echo "$name $mode: rc $(cat "$a/rc") / $(cat "$b/rc")"
  done
done
((status == 0)) && echo identical
exit $status
