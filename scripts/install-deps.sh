#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need,
# when any of them is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config dpkg-dev file
  libgtest-dev libgmock-dev libbenchmark-dev
  libchafa-dev libglib2.0-dev libasound2-dev libpng-dev zlib1g-dev
  tmux screen python3 strace
  xvfb xterm xfonts-base imagemagick
  # The Windows build and its tests: mingw-w64 (POSIX threads, for
  # googletest's std::mutex), googletest's sources, Wine, and the tools that
  # screenshot the title window and compare it (Xvfb and ImageMagick above).
  g++-mingw-w64-x86-64-posix googletest wine64 x11-utils unzip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
