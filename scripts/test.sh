#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# No include crosses a layer the wrong way.
scripts/check-includes.sh
scripts/install-deps.sh
scripts/build.sh

# The tests once more on a build with AddressSanitizer and UBSan, unoptimised
# so that it compiles quickly; any report ends its test with a failure.
BUILD_DIR=build-asan scripts/build.sh -DPARVEX12_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1"
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)" --timeout 240

# The Debian package, built and checked in build-pkg/.
scripts/package.sh

# parvex12.exe, cross-built, and its tests under Wine; then the same demo run
# on both builds, compared byte for byte, and the title window's screenshot.
scripts/test-windows.sh

# The normal run last: its summary line ends the output.
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 120
