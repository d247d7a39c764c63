#!/usr/bin/env bash
# Cross-builds parvex12.exe for Windows with mingw-w64, with its tests, and
# makes the zip for Windows sysops in each build directory:
#   build-win64/parvex12-<version>-win64.zip   x86-64 (64-bit Windows)
#   build-win32/parvex12-<version>-win32.zip   i686 (32-bit Windows and NTVDM)
# WIN_ARCHES="win64" (or "win32") builds one of them. Arguments go to cmake.
# Prints the zips' paths last, one a line.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
arches="${WIN_ARCHES:-win64 win32}"
zips=()
for arch in $arches; do
  case "$arch" in
    win64) triplet=x86_64-w64-mingw32 ;;
    win32) triplet=i686-w64-mingw32 ;;
    *) echo "build-windows: unknown architecture $arch (win64 or win32)" >&2; exit 2 ;;
  esac
  build="build-$arch"
  # The toolchain file is read when the build directory is made.
  toolchain=()
  [[ -f "$build/CMakeCache.txt" ]] ||
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="cmake/$triplet.cmake")
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${toolchain[@]}" "$@" >/dev/null
  log="$build/build.log"
  cmake --build "$build" -j "${JOBS:-$(nproc)}" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }

  # Windows' own DLLs only: no C++ runtime, libgcc or winpthread beside it.
  exe="$build/parvex12.exe"
  imports="$("$triplet-objdump" -p "$exe" |
    sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)"
  for dll in $imports; do
    case "$dll" in
      kernel32.dll | user32.dll | gdi32.dll | winmm.dll | msvcrt.dll | \
        advapi32.dll | api-ms-win-*.dll) ;;
      *) echo "$exe imports $dll, which Windows does not ship" >&2; exit 1 ;;
    esac
  done
  # The header names the oldest Windows that has every imported function:
  # Vista (6.0). The list of imports is kept beside the zip for a check by eye.
  "$triplet-objdump" -p "$exe" |
    awk '/DLL Name:/ {dll = $3} /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ {print dll, $NF}' |
    sort >"$build/imports.txt"
  header="$("$triplet-objdump" -p "$exe" |
    awk '/MajorOSystemVersion|MinorOSystemVersion|MajorSubsystemVersion|MinorSubsystemVersion/ {printf "%s ", $2}')"
  [[ "$header" == "6 0 6 0 " ]] ||
    { echo "$exe: header versions $header, not Vista's 6.0" >&2; exit 1; }

  # Its version resource and its manifest.
  grep -qx "Parvex12 BBS door: upgrades a verified caller" <<<"$(strings -el "$exe")" ||
    { echo "$exe has no version resource" >&2; exit 1; }
  text="$(strings "$exe")"
  for setting in 'level="asInvoker"' '>true</longPathAware>' '>UTF-8</activeCodePage>'; do
    grep -qF "$setting" <<<"$text" || { echo "$exe: the manifest lacks $setting" >&2; exit 1; }
  done

  rm -f "$build"/parvex12-*-"$arch".zip
  (cd "$build" && cpack -G ZIP >/dev/null)
  zip="$(ls "$build"/parvex12-*-"$arch".zip)"
  listing="$(unzip -Z1 "$zip")"
  for file in parvex12.exe README.txt LICENSE.txt example/TRY.BAT \
      example/sys/SFUSERS.DAT example/sys/HeySysOp.Log example/node1/SFDOORS.DAT; do
    grep -q "/$file\$" <<<"$listing" || { echo "$zip lacks $file" >&2; exit 1; }
  done
  # Text for every Notepad: plain ASCII, every line ending in CR LF.
  for text in README.txt LICENSE.txt example/TRY.BAT; do
    unzip -p "$zip" "*/$text" | LC_ALL=C awk '!/\r$/ || /[^\t\r -~]/ {exit 1}' ||
      { echo "$zip: $text has a line without CR LF, or a byte past ASCII" >&2; exit 1; }
  done
  zips+=("$zip")
done
printf '%s\n' "${zips[@]}"
