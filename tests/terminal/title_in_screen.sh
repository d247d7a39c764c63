#!/usr/bin/env bash
# Runs the door in GNU screen with its default settings, where there is no
# alternate screen, and checks that nothing of the title picture stays on the
# screen afterwards and that the console lines are there, whole (the first
# one is not split across the picture's last row).
#
#   tests/terminal/title_in_screen.sh PATH/TO/parvex12 PATH/TO/make_demo_bbs
#
# KEEP=FILE keeps the hardcopy of the screen after the run.
set -euo pipefail

bin=$(realpath "$1")
make_demo_bbs=$(realpath "$2")
session=parvex12-title-$$
work=$(mktemp -d)
cleanup() {
  screen -S "$session" -X quit >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "title_in_screen: $*" >&2
  exit 1
}

"$make_demo_bbs" "$work/bbs" >/dev/null
# An empty configuration: screen's defaults, altscreen off among them.
: >"$work/screenrc"
TERM=xterm-256color screen -c "$work/screenrc" -U -S "$session" -d -m \
  bash --norc --noprofile
# screen -d -m returns before the new session takes commands: a command sent
# too early finds no session. Wait until the session answers one (10 s at
# most).
for ((i = 0; i < 200; i++)); do
  screen -S "$session" -X select . >/dev/null 2>&1 && break
  sleep 0.05
done
screen -S "$session" -X select . >/dev/null 2>&1 || fail "the screen session did not start"
screen -S "$session" -X stuff \
  "cd '$work/bbs/node1' && '$bin' 20 30 '$work/bbs/sys' '$work/bbs/node1'; echo EXIT=\$?"$'\n'
for ((i = 0; i < 100; i++)); do
  screen -S "$session" -X hardcopy "$work/screen.txt"
  grep -q 'EXIT=[0-9]' "$work/screen.txt" 2>/dev/null && break
  sleep 0.1
done
grep -q 'EXIT=0' "$work/screen.txt" || fail "the run did not end with 0: $(cat "$work/screen.txt")"
# The console lines are plain ASCII; any other byte is left of the picture.
if LC_ALL=C grep -q $'[\x80-\xff]' "$work/screen.txt"; then
  fail "the picture stays on the screen"
fi
grep -q '^UserNumber... :1$' "$work/screen.txt" &&
  grep -q '^NEWCOMER Will have 75 Minutes This Call$' "$work/screen.txt" ||
  fail "the console lines are not there whole"
[[ -n ${KEEP:-} ]] && cp "$work/screen.txt" "$KEEP"
echo "title_in_screen: nothing of the picture left, the console lines whole"
