#!/usr/bin/env bash
# How long each fixed wait of a complete run lasts on the Windows build's
# clock service, under Wine (scripts/build-windows.sh builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
win="${WIN_BUILD_DIR:-build-win64}"
export WINEPREFIX="$PWD/$win/wine-prefix" WINEDEBUG=-all
[[ -f "$WINEPREFIX/system.reg" ]] || /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
/usr/lib/wine/wine64 "$win/parvex12_wait_accuracy.exe"
