#!/usr/bin/env bash
# Builds everything and runs every test. Every build here treats a compiler
# warning as an error (PARVEX12_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step says how long it took, so that the cost of a step is seen where it
# grows.
step_start=$SECONDS
step() { echo "test: step done in $((SECONDS - step_start)) s: $1"; step_start=$SECONDS; }
# No include crosses a layer the wrong way.
scripts/check-includes.sh
step "layer rules"
scripts/install-deps.sh
step "packages"
scripts/build.sh -DPARVEX12_WERROR=ON
step "build"
# Most tests spend their time in the program's real waits and time-out loops,
# not on a core, so three run at once per core.
test_jobs=$(($(nproc) * 3))

# The tests once more on a build with AddressSanitizer and UBSan, unoptimised
# so that it compiles quickly; any report ends its test with a failure.
BUILD_DIR=build-asan scripts/build.sh -DPARVEX12_SANITIZE=ON -DPARVEX12_WERROR=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1"
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$test_jobs" --timeout 240
step "sanitizer build and tests"

# The door beside real dosemu2 nodes (minutes of waiting for slow emulated
# nodes, most of it not on a core) runs meanwhile, beside the steps below; its
# report comes before the normal run's.
setsid ctest --test-dir build -R '^Dosemu2Interop$' --output-on-failure --timeout 900 \
  >build/dosemu2-interop.log 2>&1 &
interop_pid=$!
trap 'kill -- -"$interop_pid" 2>/dev/null || true' EXIT  # nothing of it outlives a failed step

# Each libFuzzer target for a few seconds from its seeds, built with clang in
# build-fuzz/ (about 40 s on 2 cores, most of it the build).
PARVEX12_WERROR=ON fuzz/run.sh 5 1
step "fuzz targets"

# The Debian package, built and checked in build-pkg/.
PARVEX12_WERROR=ON scripts/package.sh
step "Debian package"

# The arm64 package, cross-built and tested under qemu-user where this machine
# can: an amd64 Debian whose apt installs the cross tools and the arm64
# packages, on which qemu runs arm64 code, and with 4 cores or more (on 2 it
# adds some 6 minutes). PARVEX12_ARM64=on runs it anyway, =off leaves it out.
arm64="${PARVEX12_ARM64:-auto}"
if [[ $arm64 == off ]]; then
  echo "test: arm64 package skipped: PARVEX12_ARM64=off"
elif [[ $arm64 == auto ]] && (($(nproc) < 4)); then
  echo "test: arm64 package skipped: $(nproc) cores (PARVEX12_ARM64=on runs it)"
elif [[ $(dpkg --print-architecture) != amd64 ]]; then
  echo "test: arm64 package skipped: it is cross-built on amd64 only"
elif ! scripts/install-deps.sh arm64; then
  echo "test: arm64 package skipped: apt-get could not install the arm64 packages"
elif ! qemu-aarch64-static /lib/ld-linux-aarch64.so.1 --version >/dev/null 2>&1; then
  echo "test: arm64 package skipped: qemu-aarch64-static does not run arm64 programs here"
else
  PARVEX12_WERROR=ON scripts/package.sh arm64
fi
step "arm64 package"

# parvex12.exe, cross-built, and its tests under Wine; then the same demo run
# on both builds, compared byte for byte, and the title window's screenshot.
scripts/test-windows.sh
step "Windows builds and tests"

interop=0
wait "$interop_pid" || interop=$?
cat build/dosemu2-interop.log
((interop == 0)) || { echo "test: the door beside real dosemu2 nodes failed" >&2; exit 1; }
step "beside real dosemu2 nodes (waited for)"

# The normal run last: its summary line ends the output.
ctest --test-dir build --output-on-failure -j "$test_jobs" --timeout 120 -E '^Dosemu2Interop$'
