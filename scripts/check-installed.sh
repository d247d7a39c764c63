#!/usr/bin/env bash
# Follows each install route's installed README as a sysop would:
#  - the Debian package from build-pkg/ (scripts/package.sh makes it),
#    installed with apt-get (needs root). On a machine where parvex12 is
#    installed already, that installation is left as it is and this route is
#    skipped.
#  - `cmake --install` of build/ (scripts/build.sh makes it; /usr/local unless
#    it was configured with another prefix), into a scratch DESTDIR, so that
#    nothing outside it is touched.
# For each: every place in the README's "What is installed" is there, its
# "Trying it first" run on a copy of the example BBS upgrades the caller, and
# its command under "To remove it" takes away everything that was installed.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
scratch="$(mktemp -d "${TMPDIR:-/tmp}/parvex12-installed-XXXXXX")"
package_installed=false
cleanup() {
  if $package_installed; then
    apt-get -o DPkg::Lock::Timeout=600 -y -qq remove parvex12 >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "check-installed: $*" >&2; exit 1; }

# The text of the first ```sh block after the line that starts with $2 in
# README $1.
sh_block() {
  awk -v start="$2" '
    index($0, start) == 1 { seen = 1; next }
    seen && /^```sh$/ { inside = 1; next }
    inside && /^```$/ { exit }
    inside { print }' "$1"
}

# follow_readme ROUTE DESTDIR PREFIX: the README installed under
# DESTDIR/PREFIX, its places looked for under DESTDIR, its commands run with
# /tmp/bbs in the scratch directory and with DESTDIR before PREFIX.
follow_readme() {
  local route="$1" dest="$2" prefix="$3" readme try remove path out="$scratch/$1.out"
  readme="$dest$prefix/share/doc/parvex12/README.md"
  [[ -f $readme ]] || fail "$route: no $readme"
  local to_scratch=(-e "s|/tmp/bbs|$scratch/$route-bbs|g")
  [[ -n $dest ]] && to_scratch+=(-e "s|$prefix/|$dest$prefix/|g")
  # The places of "What is installed": the first column's paths.
  local places
  places="$(sed -n '/^## What is installed/,/^## /s/^| `\([^`]*\)`.*/\1/p' "$readme")"
  [[ -n $places ]] || fail "$route: $readme lists no places"
  while read -r path; do
    [[ $path == "$prefix"/* ]] || fail "$route: $readme names $path, outside $prefix"
    [[ -e $dest$path ]] || fail "$route: $readme names $path, which is not installed"
  done <<<"$places"

  try="$(sh_block "$readme" "## Trying it first" | sed "${to_scratch[@]}")"
  [[ -n $try ]] || fail "$route: no commands under \"Trying it first\" in $readme"
  if ! (PATH="$dest$prefix/bin:$PATH" && eval "$try") >"$out" 2>&1 ||
     ! tail -1 "$out" | grep -q " Was Upgraded to a 20 Via The VORN"; then
    cat "$out" >&2
    fail "$route: \"Trying it first\" of $readme did not upgrade the example caller"
  fi
  cmp -s "$dest$prefix/share/doc/parvex12/examples/bbs/sys/SFUSERS.DAT" \
         "$scratch/$route-bbs/sys/SFUSERS.DAT" && fail "$route: the users file did not change"

  remove="$(sh_block "$readme" "own. To remove it:" | sed "${to_scratch[@]}")"
  [[ -n $remove ]] || fail "$route: no command under \"To remove it\" in $readme"
  (eval "$remove") >"$out" 2>&1 || { cat "$out" >&2; fail "$route: removing it failed"; }
}
followed() {
  echo "check-installed: $1: its README followed: the example caller upgraded; removed again"
}

# The Debian package.
deb="$(realpath "$(ls build-pkg/parvex12_*.deb)")"
if installed="$(dpkg-query -W -f='${Status} ${Version}' parvex12 2>/dev/null)" &&
   [[ $installed == "install ok installed "* ]]; then
  echo "check-installed: package skipped: parvex12 ${installed##* } is installed on" \
       "this machine and is left as it is"
else
  package_installed=true
  apt-get -o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0 -y -qq install "$deb" \
    >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; fail "apt-get install failed"; }
  man -w parvex12 >/dev/null 2>&1 || [[ -f /usr/share/man/man1/parvex12.1.gz ]] ||
    fail "no manual page"
  follow_readme package "" /usr
  package_installed=false
  ! dpkg-query -W -f='${Status}' parvex12 2>/dev/null | grep -q "install ok installed" ||
    fail "package: parvex12 is still installed"
  [[ ! -e /usr/bin/parvex12 ]] || fail "package: apt-get remove left /usr/bin/parvex12"
  followed "package $(basename "$deb")"
fi

# `cmake --install` from build/.
[[ -f build/build.ninja ]] ||
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target installable >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log" >&2; fail "building build/ failed"; }
prefix="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' build/CMakeCache.txt)"
dest="$scratch/destdir"
DESTDIR="$dest" cmake --install build >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
follow_readme cmake-install "$dest" "$prefix"
left="$(find "$dest" ! -type d)"
[[ -z $left ]] || fail "cmake-install: the README's removal left:"$'\n'"$left"
followed "cmake --install of build/ to $prefix (in a scratch DESTDIR)"
