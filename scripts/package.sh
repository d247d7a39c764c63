#!/usr/bin/env bash
# Builds the program in build-pkg/ (or $PKG_DIR) and makes its Debian package
# there, parvex12_<version>_<arch>.deb; then checks what the package holds and
# that the packaged program starts. Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
pkg="${PKG_DIR:-build-pkg}"
# Only the program and its manual page go into the package, so only they are
# built; the install step does not ask for the tests.
cmake -S . -B "$pkg" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
log="$pkg/package.log"
cmake --build "$pkg" --target parvex12 parvex12_man >"$log" 2>&1 &&
  rm -f "$pkg"/parvex12_*.deb &&
  (cd "$pkg" && cpack -G DEB) >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
deb="$(ls "$pkg"/parvex12_*.deb)"

contents="$(dpkg-deb --contents "$deb")"
for file in ./usr/bin/parvex12 ./usr/share/man/man1/parvex12.1.gz \
            ./usr/share/doc/parvex12/README.md \
            ./usr/lib/parvex12/parvex12_display.so ./usr/lib/parvex12/parvex12_tones.so; do
  grep -q " $file\$" <<<"$contents" || { echo "$deb lacks $file" >&2; exit 1; }
done
depends="$(dpkg-deb --field "$deb" Depends)"
grep -q libc6 <<<"$depends" || { echo "$deb: no Depends from shlibdeps" >&2; exit 1; }

# The packaged program, unpacked aside: with no arguments it shows its usage
# and ends with exit code 1.
unpacked="$(mktemp -d "${TMPDIR:-/tmp}/parvex12-deb-XXXXXX")"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
status=0
usage="$("$unpacked/usr/bin/parvex12" </dev/null)" || status=$?
if ((status != 1)) || ! grep -q "Program Usage" <<<"$usage"; then
  echo "$deb: the packaged program did not show its usage (exit $status)" >&2
  exit 1
fi
echo "$deb (Depends: $depends)"
