#!/usr/bin/env bash
# The Windows build's tests: cross-builds parvex12.exe (scripts/build-windows.sh),
# runs its unit and end-to-end tests under Wine, then checks it against the
# Linux build in build/ (which scripts/test.sh builds first): on the same demo
# BBS the same files byte for byte and the same console text with CR LF line
# ends; Ctrl-C before the write; and the title window, screenshot under Xvfb,
# against the reference picture docs/title.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh -DPARVEX12_WERROR=ON >/dev/null  # warnings are errors, as in every build of the test command
win="$PWD/${WIN_BUILD_DIR:-build-win64}"
linux="$PWD/${BUILD_DIR:-build}"
wine=/usr/lib/wine/wine64

# One Wine prefix for the whole run, made once, in the build directory. No
# crash debugger (a crash ends its test) and no sound driver (silence).
export WINEPREFIX="$win/wine-prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;winealsa.drv=d"
[[ -f "$WINEPREFIX/system.reg" ]] || "$wine" wineboot --init >/dev/null 2>&1
"$wine" wineboot --init >/dev/null 2>&1 || true  # starts the prefix's wineserver

ctest --test-dir "$win" --output-on-failure -j "$(nproc)" --timeout 180

work="$(mktemp -d "${TMPDIR:-/tmp}/parvex12-windows-XXXXXX")"
xvfb_pid=
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "test-windows: $*" >&2; exit 1; }
# A Linux path as Wine's Z: drive sees it.
dos() { printf 'Z:%s' "${1//\//\\}"; }

# A complete run on the demo BBS, and the usage path, on both builds at once.
"$linux/tools/make_demo_bbs" "$work/linux" >/dev/null
"$linux/tools/make_demo_bbs" "$work/windows" >/dev/null
(cd "$work/linux/node1" &&
  "$linux/parvex12" 20 30 "$work/linux/sys" "$work/linux/node1" >"$work/linux.out";
  echo $? >"$work/linux.code") &
(cd "$work/windows/node1" &&
  "$wine" "$win/parvex12.exe" 20 30 "$(dos "$work/windows/sys")" \
    "$(dos "$work/windows/node1")" >"$work/windows.out" 2>/dev/null;
  echo $? >"$work/windows.code") &
(cd "$work" && "$linux/parvex12" 20 30 >"$work/linux.usage") || true
(cd "$work" && "$wine" "$win/parvex12.exe" 20 30 >"$work/windows.usage" 2>/dev/null) || true
wait
[[ "$(cat "$work/linux.code")" == 0 && "$(cat "$work/windows.code")" == 0 ]] ||
  fail "exit codes: Linux $(cat "$work/linux.code"), Windows $(cat "$work/windows.code")"
for file in sys/SFUSERS.DAT sys/HeySysOp.Log node1/SFDOORS.DAT; do
  cmp "$work/linux/$file" "$work/windows/$file" || fail "$file differs"
done
[[ "$(ls "$work/linux/node1")" == "$(ls "$work/windows/node1")" ]] ||
  fail "the node directories hold different names"
for out in out usage; do
  sed 's/$/\r/' "$work/linux.$out" | cmp - "$work/windows.$out" ||
    fail "the console text ($out) is not the Linux build's with CR LF"
done

# Ctrl-C while the program waits after its notice, before the write: Wine
# turns SIGINT into the console's CTRL_C_EVENT. The run ends with 255 at the
# next DOS service and the users file is as it was.
"$linux/tools/make_demo_bbs" "$work/break" >/dev/null
cp "$work/break/sys/SFUSERS.DAT" "$work/break.users"
(cd "$work/break/node1" &&
  exec "$wine" "$win/parvex12.exe" 20 30 "$(dos "$work/break/sys")" \
    "$(dos "$work/break/node1")" >"$work/break.out" 2>/dev/null) &
break_pid=$!
until grep -q "Please Wait" "$work/break.out" 2>/dev/null; do
  kill -0 "$break_pid" 2>/dev/null || fail "the run ended before its notice"
  sleep 0.05
done
kill -INT "$break_pid"
status=0
wait "$break_pid" || status=$?
((status == 255)) || fail "Ctrl-C ended the run with $status, not 255"
cmp "$work/break/sys/SFUSERS.DAT" "$work/break.users" ||
  fail "Ctrl-C before the write changed the users file"

# The title window on an X server of its own: a 1280×1024 screen takes the
# picture twice over, centred. Screenshots are taken from the moment the
# window is viewable until one matches or the three seconds are over. The
# prefix's Wine server ends first: its desktop process would keep the earlier
# runs' lack of a display.
/usr/lib/wine/wineserver -w
# Xvfb picks a free display itself and writes its number once it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" \
  >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
display=":$(head -1 "$work/display")"
[[ "$display" != ":" ]] || fail "Xvfb did not start"
/usr/bin/convert docs/title.png -sample 200% "$work/reference.png"
(cd "$work" && DISPLAY="$display" "$wine" "$win/parvex12.exe" 20 30 x y \
  >"$work/title.out" 2>/dev/null) &
run_pid=$!
matched=no
while kill -0 "$run_pid" 2>/dev/null; do
  if DISPLAY="$display" xwininfo -name Parvex12 2>/dev/null | grep -q IsViewable; then
    DISPLAY="$display" import -window root "$work/shot.png" 2>/dev/null || continue
    /usr/bin/convert "$work/shot.png" -crop 1280x960+0+32 +repage "$work/window.png"
    if [[ "$(/usr/bin/compare -metric AE "$work/window.png" "$work/reference.png" \
          null: 2>&1)" == 0 ]]; then
      matched=yes
      break
    fi
  fi
  sleep 0.05
done
wait "$run_pid" || true
[[ "$matched" == yes ]] || fail "the title window never showed the reference picture"
grep -q "Data file not found!" "$work/title.out" ||
  fail "the console text after the title is missing"
echo "test-windows: files and console text match the Linux build; Ctrl-C ends with 255; the title window matches docs/title.png"
