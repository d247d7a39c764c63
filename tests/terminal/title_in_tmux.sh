#!/usr/bin/env bash
# Runs the door in a real terminal (tmux) and checks the title screen there:
# while it is up, the alternate screen holds coloured block symbols and the
# cursor is hidden; afterwards the normal screen and the cursor are back, the
# run has gone on, and keys typed during the picture reached the shell. The
# picture is in the terminal's own colours: the hatch that fills it reads red.
# A resized window gets the picture drawn again for its new size. The blocks
# show the title picture (tests/terminal/blocks_shown.py against title_png's).
#
#   tests/terminal/title_in_tmux.sh PATH/TO/parvex12 PATH/TO/title_png [OUT_DIR]
#
# OUT_DIR, when given, keeps the two captures (capture-pane -e) for a look.
# A second run is ended by Ctrl-C during the picture.
set -euo pipefail

bin=$(realpath "$1")
title_png=$(realpath "$2")
out_dir=${3:-}
server=parvex12-title-$$
work=$(mktemp -d)
cleanup() {
  tmux -L "$server" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

t() { tmux -L "$server" "$@"; }
fail() {
  echo "title_in_tmux: $*" >&2
  exit 1
}
# Waits up to $2 tenths of a second for the pane's alternate-screen flag to be $1.
wait_alternate() {
  for ((i = 0; i < $2; i++)); do
    [[ $(t display -p -t t '#{alternate_on}') == "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}

# An outer TERM of xterm-256color: with plain xterm tmux cuts the colours.
TERM=xterm-256color t -f /dev/null new-session -d -s t -x 100 -y 40 \
  "cd '$work' && exec bash --norc --noprofile"
# No drop file in the directory: after the title the run ends with exit code 1.
t send-keys -t t "clear; '$bin' 20 30 sys door; echo EXIT=\$?" Enter

wait_alternate 1 100 || fail "the title screen did not appear"
sleep 0.5  # let the picture be drawn
during_state=$(t display -p -t t '#{alternate_on} #{cursor_flag}')
during=$(t capture-pane -t t -e -p)
t send-keys -t t "echo typed-during-title" Enter

wait_alternate 0 100 || fail "the title screen did not go away"
for ((i = 0; i < 50; i++)); do
  t capture-pane -t t -p | grep -qx 'typed-during-title' && break
  sleep 0.1
done
after_state=$(t display -p -t t '#{alternate_on} #{cursor_flag}')
after=$(t capture-pane -t t -e -p)

printf '%s\n' "$during" >"$work/during.ansi"
"$title_png" "$work/ref.png"
"$(dirname "$0")/blocks_shown.py" "$work/during.ansi" "$work/ref.png" 100 40 ||
  fail "during the title: the blocks do not show the title picture"
if [[ -n $out_dir ]]; then
  mkdir -p "$out_dir"
  printf '%s\n' "$during" >"$out_dir/during.ansi"
  printf '%s\n' "$after" >"$out_dir/after.ansi"
fi

[[ $during_state == "1 0" ]] || fail "during the title: alternate/cursor '$during_state', want '1 0'"
colours=$(grep -o $'\e\\[[0-9;]*[34]8;[25];' <<<"$during" | wc -l)
((colours >= 200)) || fail "during the title: only $colours coloured cells"
blocks=$(grep -o '[▀▄█▌▐▖▗▘▝▚▞▙▛▜▟▁▂▃▅▆▇▉▊▋▍▎▏▕▔░▒▓]' <<<"$during" | wc -l)
((blocks >= 200)) || fail "during the title: only $blocks block symbols"
# The colour most often set is the hatch's: red, the terminal's own colour 1.
common=$(grep -o $'\e\\[[0-9;]*m' <<<"$during" | grep -oE '(38;5;[0-9]+|3[0-7]|9[0-7])' |
  sort | uniq -c | sort -rn | awk 'NR == 1 { print $2 }')
[[ $common == "38;5;1" || $common == "31" ]] ||
  fail "during the title: the most common colour is '$common', not the hatch red"
[[ $after_state == "0 1" ]] || fail "after the title: alternate/cursor '$after_state', want '0 1'"
grep -q 'EXIT=1' <<<"$after" || fail "after the title: the run's end is not on the screen"
grep -qx 'typed-during-title' <<<"$(t capture-pane -t t -p)" ||
  fail "after the title: the keys typed during it did not reach the shell"
if grep -q '[▀▄█▌▐]' <<<"$after"; then fail "after the title: picture left on the screen"; fi

# Ctrl-C during the picture ends the run with 255 and still gives the
# terminal back: normal screen, cursor, echo.
t send-keys -t t "clear; '$bin' 20 30 sys door; echo BREAK=\$?; stty -a | grep -o -- ' -*echo ' | head -1" Enter
wait_alternate 1 100 || fail "the title screen did not appear the second time"
# Resized to 30 rows, the picture is drawn again, 29 rows high and so some
# 77 columns wide, centred; the old one filled all 100 from the first.
t resize-window -t t -x 100 -y 30
redrawn=""
for ((i = 0; i < 30; i++)); do
  shown=$(t capture-pane -t t -p)
  [[ $(t display -p -t t '#{alternate_on}') == 1 ]] || break
  grep -qE '^ {10}.*░' <<<"$shown" && redrawn=yes && break
  sleep 0.1
done
[[ -n $redrawn ]] || fail "after resizing: the picture was not drawn again"
t send-keys -t t C-c
wait_alternate 0 50 || fail "Ctrl-C did not end the title screen"
for ((i = 0; i < 50; i++)); do
  t capture-pane -t t -p | grep -q 'echo $' && break
  sleep 0.1
done
broken=$(t capture-pane -t t -p)
grep -q "BREAK=255" <<<"$broken" || fail "after Ctrl-C: exit code is not 255"
grep -qxE ' echo ?' <<<"$broken" || fail "after Ctrl-C: echo is not back on"
[[ $(t display -p -t t '#{cursor_flag}') == 1 ]] || fail "after Ctrl-C: cursor hidden"

echo "title_in_tmux: picture with $colours coloured cells, then the screen back," \
  "also after Ctrl-C"
