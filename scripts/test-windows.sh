#!/usr/bin/env bash
# The Windows builds' tests, for the 64-bit and the 32-bit parvex12.exe
# (WIN_ARCHES="win64 win32"): cross-builds them (scripts/build-windows.sh),
# runs their unit and end-to-end tests under Wine (wine64, and Wine's 32-bit
# loader), then checks each against the Linux build in build/ (which
# scripts/test.sh builds first): on the same demo BBS the same files byte for
# byte and the same console text with CR LF line ends; Ctrl-C before the
# write; the title window, screenshot under Xvfb, against the reference
# picture docs/title.png, and scaled down on a screen smaller than it; and
# the door in a Wine console window, in colour (its screenshot is kept as
# build-<arch>/console.png).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh -DPARVEX12_WERROR=ON >/dev/null  # warnings are errors, as in every build of the test command
linux="$PWD/${BUILD_DIR:-build}"
arches="${WIN_ARCHES:-win64 win32}"
loader() { [[ $1 == win64 ]] && echo /usr/lib/wine/wine64 || echo /usr/lib/wine/wine; }

# One Wine prefix per build, made once, in the build directory. No crash
# debugger (a crash ends its test) and no sound driver (silence).
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;winealsa.drv=d"
for arch in $arches; do
  export WINEPREFIX="$PWD/build-$arch/wine-prefix"
  [[ -f "$WINEPREFIX/system.reg" ]] || "$(loader "$arch")" wineboot --init >/dev/null 2>&1
  "$(loader "$arch")" wineboot --init >/dev/null 2>&1 || true  # starts the prefix's wineserver
done

# Both builds' tests at once: most of their time is spent in the program's waits.
pids=()
for arch in $arches; do
  ctest --test-dir "build-$arch" --output-on-failure -j "$(nproc)" --timeout 180 \
    >"build-$arch/ctest.log" 2>&1 &
  pids+=($!)
done
failed=0
set -- $arches
for pid in "${pids[@]}"; do
  wait "$pid" || { cat "build-$1/ctest.log" >&2; failed=1; }
  shift
done
((failed == 0)) || { echo "test-windows: the Windows tests failed" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/parvex12-windows-XXXXXX")"
xvfb_pid=
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "test-windows ($arch): $*" >&2; exit 1; }
# A Linux path as Wine's Z: drive sees it.
dos() { printf 'Z:%s' "${1//\//\\}"; }

# An X server of its own with a screen of $1 pixels: Xvfb picks a free
# display itself and writes its number once it is ready.
start_xvfb() {
  [[ -n "$xvfb_pid" ]] && { kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true; }
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
  display=":$(head -1 "$work/display")"
  [[ "$display" != ":" ]] || fail "Xvfb did not start"
}

for arch in $arches; do
win="$PWD/build-$arch"
wine="$(loader "$arch")"
export WINEPREFIX="$win/wine-prefix"
rm -rf "${work:?}"/*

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
# prefix's Wine server is ended first: its desktop process would keep the
# earlier runs' lack of a display. A try that sees no match says what it saw
# (and keeps its last screenshot as build-<arch>/title-shot.png); the title is
# then shown once more, and the check fails when both tries do.
/usr/bin/convert docs/title.png -sample 200% "$work/reference.png"
title_try() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w
  start_xvfb 1280x1024x24
  (cd "$work" && DISPLAY="$display" "$wine" "$win/parvex12.exe" 20 30 x y \
    >"$work/title.out" 2>/dev/null) &
  local run_pid=$! viewable=0 shots=0 seen='' ae
  while kill -0 "$run_pid" 2>/dev/null; do
    if DISPLAY="$display" xwininfo -name Parvex12 2>/dev/null | grep -q IsViewable; then
      viewable=$((viewable + 1))
      if DISPLAY="$display" import -window root "$work/shot.png" 2>/dev/null; then
        shots=$((shots + 1))
        /usr/bin/convert "$work/shot.png" -crop 1280x960+0+32 +repage "$work/window.png"
        ae="$(/usr/bin/compare -metric AE "$work/window.png" "$work/reference.png" \
          null: 2>&1)" || true
        seen="${seen:+$seen, }$ae"
        if [[ "$ae" == 0 ]]; then
          wait "$run_pid" || true
          return 0
        fi
      fi
    fi
    sleep 0.05
  done
  wait "$run_pid" || true
  cp "$work/shot.png" "$win/title-shot.png" 2>/dev/null || true
  echo "test-windows ($arch): title try: the window was seen viewable $viewable times," \
    "$shots screenshots, differing pixels in each: ${seen:-none};" \
    "the run said: $(tr '\r\n' '  ' <"$work/title.out" | head -c 300)" >&2
  return 1
}
title_try || title_try || fail "the title window never showed the reference picture"
grep -q "Data file not found!" "$work/title.out" ||
  fail "the console text after the title is missing"

# On a screen smaller than the picture the window is the whole screen, the
# picture scaled down in its shape (512x384 for 640x480), not cut off.
/usr/lib/wine/wineserver -w
start_xvfb 512x384x24
(cd "$work" && DISPLAY="$display" "$wine" "$win/parvex12.exe" 20 30 x y \
  >/dev/null 2>&1) &
run_pid=$!
geometry=
while kill -0 "$run_pid" 2>/dev/null; do
  info="$(DISPLAY="$display" xwininfo -name Parvex12 2>/dev/null)" || { sleep 0.05; continue; }
  if grep -q IsViewable <<<"$info"; then
    geometry="$(awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}' <<<"$info")"
    break
  fi
  sleep 0.05
done
wait "$run_pid" || true
[[ "$geometry" == 512x384 ]] ||
  fail "the title window on a 512x384 screen is ${geometry:-never shown}, not 512x384"

# The door in a Wine console window (wineconsole), which takes the
# virtual-terminal flag but shows escape sequences as text: the notice in
# yellow and the report in green show that the colours came through the
# console's attribute calls. The batch file waits at its end, so that the
# window stays; the prefix's Wine server is ended after the screenshot.
/usr/lib/wine/wineserver -w
start_xvfb 1024x768x24
"$linux/tools/make_demo_bbs" "$work/console" >/dev/null
printf '@ECHO OFF\r\n%s 20 30 %s %s\r\nECHO done > %s\r\nPAUSE\r\n' \
  "$(dos "$win/parvex12.exe")" "$(dos "$work/console/sys")" \
  "$(dos "$work/console/node1")" "$(dos "$work/console.done")" >"$work/console/node1/door.bat"
(cd "$work/console/node1" &&
  DISPLAY="$display" "$wine" wineconsole cmd /c door.bat >/dev/null 2>&1) &
console_pid=$!
for _ in $(seq 300); do [[ -f "$work/console.done" ]] && break; sleep 0.1; done
[[ -f "$work/console.done" ]] || fail "the door in the console window did not end"
coloured=no
for _ in $(seq 50); do
  if DISPLAY="$display" import -window root "$work/console.png" 2>/dev/null; then
    colours="$(/usr/bin/convert "$work/console.png" -format %c histogram:info:-)"
    yellow="$(awk '/#FFFF00/ {print $1 + 0}' <<<"$colours")"
    green="$(awk '/#008000/ {print $1 + 0}' <<<"$colours")"
    if ((${yellow:-0} > 100 && ${green:-0} > 100)); then
      coloured=yes
      break
    fi
  fi
  sleep 0.1
done
cp "$work/console.png" "$win/console.png" 2>/dev/null || true
/usr/lib/wine/wineserver -k
wait "$console_pid" 2>/dev/null || true
[[ "$coloured" == yes ]] ||
  fail "the console window shows no yellow notice and green report (see $win/console.png)"
# No X server is left for the next build's runs, which wait for their children.
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=
done
echo "test-windows: both builds (${arches// /, }): files and console text match the Linux build; Ctrl-C ends with 255; the title window matches docs/title.png and is scaled down on a small screen; the console window shows the colours"
