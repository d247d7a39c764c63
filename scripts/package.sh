#!/usr/bin/env bash
# Builds the Debian package parvex12_<version>_<arch>.deb and checks it.
#   scripts/package.sh          for this machine, in build-pkg/
#   scripts/package.sh arm64    for arm64, cross-compiled in build-pkg-arm64/
#                               (cmake/aarch64-linux-gnu.cmake); the unit tests
#                               and a demo run go under qemu-aarch64-static
# It installs the packages it needs. The program is built with Debian's
# hardening flags (dpkg-buildflags), and with PARVEX12_WERROR=ON in the
# environment every warning is an error. The checks: what the package holds,
# its Depends, lintian (no tag at all, the pedantic ones included, beyond the
# package's overrides), and the packaged program's usage text. Prints the
# package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
arch="${1:-native}"
case "$arch" in
  native) pkg=build-pkg ;;
  arm64) pkg=build-pkg-arm64 ;;
  *) echo "usage: $0 [arm64]" >&2; exit 2 ;;
esac
werror="${PARVEX12_WERROR:-OFF}"
scripts/install-deps.sh
log="$PWD/$pkg/package.log"
run_logged() { "$@" >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }; }

# Configures a package build in $1 for $2 (native or arm64), as a Debian
# package build does: no build type of CMake's, the flags of dpkg-buildflags.
configure() {
  local dir="$1" for="$2" host_arch cxxflags ldflags toolchain=()
  host_arch="$(dpkg --print-architecture)"
  if [[ $for == arm64 ]]; then
    host_arch=arm64
    toolchain=(--toolchain cmake/aarch64-linux-gnu.cmake)
  fi
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cxxflags="$(DEB_HOST_ARCH=$host_arch dpkg-buildflags --get CXXFLAGS)"
  cxxflags+=" $(DEB_HOST_ARCH=$host_arch dpkg-buildflags --get CPPFLAGS)"
  ldflags="$(DEB_HOST_ARCH=$host_arch dpkg-buildflags --get LDFLAGS)"
  mkdir -p "$dir"
  # Only what is installed is built by the package's steps; the install step
  # asks for nothing more. The linker flags go to the program and to the
  # plugins (which CMake links as modules) alike.
  # The plugins go to the multiarch library folder of the package's
  # architecture, /usr/lib/<triplet>/parvex12, for which no ldconfig is asked.
  cmake -S . -B "$dir" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_INSTALL_LIBDIR="lib/$(dpkg-architecture -q DEB_HOST_MULTIARCH -a "$host_arch" 2>/dev/null)" \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
    -DPARVEX12_WERROR="$werror" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    -DPARVEX12_DEB_PACKAGE=ON \
    >"$dir/package.log" 2>&1 || { cat "$dir/package.log" >&2; exit 1; }
}

if [[ $arch == arm64 ]]; then
  scripts/install-deps.sh arm64
  configure "$pkg" arm64
  # Everything, and the unit tests under the emulator: the tests start the
  # door through it too.
  run_logged cmake --build "$pkg"
  # arm64 has no rename system call (its C library's rename() is renameat),
  # so the test that interrupts the call named rename finds none there.
  no_rename_call='^NoHang/InterruptedCallTest\.IsMadeAgain/rename_'
  # One test makes the same caller's two runs meet at chosen calls; under
  # emulation its timing is stretched, so it runs on its own and is given
  # three tries.
  lockstep='^Proof\.SameCallerTwiceAtOnceKeepsBothAdditions$'
  run_logged ctest --test-dir "$pkg" --output-on-failure -j "$(nproc)" --timeout 600 \
    -E "$no_rename_call|$lockstep"
  run_logged ctest --test-dir "$pkg" --output-on-failure --timeout 600 \
    -R "$lockstep" --repeat until-pass:3
  echo "package: arm64 tests under qemu: $(grep -o '[0-9]*% tests passed.*' "$log" |
    tail -2 | paste -sd ';' | sed 's/;/; then /')"
else
  configure "$pkg" native
  run_logged cmake --build "$pkg" --target installable
fi
rm -f "$pkg"/parvex12_*.deb
(cd "$pkg" && run_logged cpack -G DEB)
deb="$(ls "$pkg"/parvex12_*.deb)"

contents="$(dpkg-deb --contents "$deb")"
triplet="$(dpkg-architecture -q DEB_HOST_MULTIARCH -a "$(dpkg-deb --field "$deb" Architecture)" 2>/dev/null)"
doc=./usr/share/doc/parvex12
for file in ./usr/bin/parvex12 ./usr/share/man/man1/parvex12.1.gz \
            $doc/README.md $doc/title.png $doc/copyright $doc/changelog.gz \
            $doc/examples/bbs/sys/SFUSERS.DAT $doc/examples/bbs/sys/HeySysOp.Log \
            $doc/examples/bbs/node1/SFDOORS.DAT ./usr/share/lintian/overrides/parvex12 \
            "./usr/lib/$triplet/parvex12/parvex12_display.so" \
            "./usr/lib/$triplet/parvex12/parvex12_tones.so"; do
  grep -q " $file\$" <<<"$contents" || { echo "$deb lacks $file" >&2; exit 1; }
done
depends="$(dpkg-deb --field "$deb" Depends)"
grep -q libc6 <<<"$depends" || { echo "$deb: no Depends from shlibdeps" >&2; exit 1; }
version="$(dpkg-deb --field "$deb" Version)"
changelog_version="$(dpkg-parsechangelog -l docs/changelog -S Version)"
[[ $version == "$changelog_version" ]] ||
  { echo "$deb: version $version, changelog $changelog_version" >&2; exit 1; }
# Every tag counts, the pedantic and informational ones too; the two that the
# package overrides are explained in docs/lintian-overrides.
lintian --allow-root --pedantic --display-info --display-experimental \
  --fail-on error,warning,info,pedantic,experimental "$deb" ||
  { echo "$deb: lintian reports the lines above" >&2; exit 1; }

# The packaged program, unpacked aside: with no arguments it shows its usage
# and ends with exit code 1.
unpacked="$(mktemp -d "${TMPDIR:-/tmp}/parvex12-deb-XXXXXX")"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
door=("$unpacked/usr/bin/parvex12")
[[ $arch == arm64 ]] && door=(qemu-aarch64-static "${door[@]}")
status=0
usage="$("${door[@]}" </dev/null)" || status=$?
if ((status != 1)) || ! grep -q "Program Usage" <<<"$usage"; then
  echo "$deb: the packaged program did not show its usage (exit $status)" >&2
  exit 1
fi

# arm64: the packaged door on the packaged example BBS changes its files byte
# for byte as the door built for this machine does.
if [[ $arch == arm64 ]]; then
  [[ -f build-pkg/build.ninja ]] || configure build-pkg native
  run_logged cmake --build build-pkg --target parvex12
  for side in arm64 native; do
    cp -r "$unpacked/usr/share/doc/parvex12/examples/bbs" "$unpacked/$side"
  done
  demo() {
    (cd "$unpacked/$1/node1" &&
      "${@:2}" 20 30 "$unpacked/$1/sys" "$unpacked/$1/node1" >/dev/null) ||
      { echo "$deb: the demo run on $1 ended with $?" >&2; exit 1; }
  }
  demo arm64 "${door[@]}"
  demo native "$PWD/build-pkg/parvex12"
  diff -r "$unpacked/native" "$unpacked/arm64" >&2 ||
    { echo "$deb: the arm64 demo run changed the files otherwise" >&2; exit 1; }
  grep -q " Was Upgraded to a 20 Via The VORN" "$unpacked/arm64/sys/HeySysOp.Log"
  echo "package: arm64 demo run under qemu: the same files as on $(dpkg --print-architecture)"
fi
echo "$deb (Depends: $depends)"
