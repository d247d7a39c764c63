#!/usr/bin/env bash
# Cross-builds parvex12.exe for 64-bit Windows with mingw-w64 into build-win64/
# (or $WIN_BUILD_DIR), with its tests, and makes the zip for Windows sysops
# there: parvex12-<version>-win64.zip. Prints the zip's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build="${WIN_BUILD_DIR:-build-win64}"
# The toolchain file is read when the build directory is made.
toolchain=()
[[ -f "$build/CMakeCache.txt" ]] ||
  toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${toolchain[@]}" "$@" >/dev/null
log="$build/build.log"
cmake --build "$build" -j "${JOBS:-$(nproc)}" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }

# Windows' own DLLs only: no C++ runtime, libgcc or winpthread beside it.
imports="$(x86_64-w64-mingw32-objdump -p "$build/parvex12.exe" |
  sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)"
for dll in $imports; do
  case "$dll" in
    kernel32.dll | user32.dll | gdi32.dll | winmm.dll | msvcrt.dll | \
      advapi32.dll | api-ms-win-*.dll) ;;
    *) echo "parvex12.exe imports $dll, which Windows does not ship" >&2; exit 1 ;;
  esac
done

rm -f "$build"/parvex12-*-win64.zip
(cd "$build" && cpack -G ZIP >/dev/null)
zip="$(ls "$build"/parvex12-*-win64.zip)"
listing="$(unzip -Z1 "$zip")"
for file in parvex12.exe README.md LICENSE; do
  grep -q "/$file\$" <<<"$listing" || { echo "$zip lacks $file" >&2; exit 1; }
done
echo "$zip"
