#!/usr/bin/env bash
# Installs the Debian packages that a job needs, when any of them is missing:
#   scripts/install-deps.sh demo     building the door and running it on the
#                                    demo BBS (scripts/demo.sh), and the
#                                    /usr/local install; nothing more
#   scripts/install-deps.sh          everything the tests, the package and the
#                                    Windows build need (the demo set and more)
#   scripts/install-deps.sh arm64    cross-building for arm64 and running the
#                                    result under qemu-user (adds the arm64
#                                    architecture to dpkg for its -dev packages)
#   scripts/install-deps.sh fuzz     the fuzz targets (clang and libFuzzer)
# It prints one line naming what it installs; apt-get's own output is shown
# only when it fails.
set -euo pipefail

# What configuring and building the door needs: the compiler and CMake,
# googletest (the build configures the unit tests too), chafa (whose
# pkg-config file asks for GLib's), ALSA and zlib for the plugins, libpng for
# the title's PNG tool.
demo=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  libchafa-dev libglib2.0-dev libasound2-dev libpng-dev zlib1g-dev
)

job="${1:-build}"
case "$job" in
  demo) packages=("${demo[@]}") ;;
  build)
    packages=(
      "${demo[@]}"
      # The tests, the package and its checks, the benchmarks.
      dpkg-dev file lintian
      libbenchmark-dev
      tmux screen python3 strace
      xvfb xterm xfonts-base imagemagick
      telnet xdotool  # the client, and a window resized, in the title's tests over telnet
      faketime  # one wall clock for both builds in scripts/compare-runs.sh
      # The Windows build and its tests: mingw-w64 (POSIX threads, for
      # googletest's std::mutex), googletest's sources, Wine, and the tools
      # that screenshot the title window and compare it (Xvfb and ImageMagick
      # above).
      g++-mingw-w64-x86-64-posix googletest wine64 x11-utils unzip
      # The 32-bit Windows build, and Wine's 32-bit loader to test it (from
      # the i386 architecture, which is added to dpkg for it).
      g++-mingw-w64-i686-posix wine32:i386
    )
    ;;
  arm64)
    packages=(crossbuild-essential-arm64 qemu-user-static)
    # The libraries the program, the tests and the tools link, and the C++
    # runtime that the tests run against under qemu.
    for p in libgtest-dev libgmock-dev libchafa-dev libglib2.0-dev \
             libasound2-dev libpng-dev zlib1g-dev libstdc++6; do
      packages+=("$p:arm64")
    done
    ;;
  fuzz) packages=(clang-14 libclang-rt-14-dev) ;;
  *) echo "usage: $0 [demo|build|arm64|fuzz]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$p")
done
((${#missing[@]})) || exit 0

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
log="$(mktemp "${TMPDIR:-/tmp}/parvex12-apt-XXXXXX")"
trap 'rm -f "$log"' EXIT
apt_get() { apt-get -o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0 "$@"; }
if ! {
  if [[ $job == arm64 ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
  fi
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt_get update -qq &&
    apt_get install -y -qq --no-install-recommends "${missing[@]}"
} >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-deps: apt-get could not install: ${missing[*]}" >&2
  exit 1
fi
