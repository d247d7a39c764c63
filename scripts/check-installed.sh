#!/usr/bin/env bash
# Installs the Debian package from build-pkg/ (scripts/package.sh makes it)
# with apt-get, as a sysop would, runs the installed door on a demo BBS and
# checks its result, then removes the package again. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
deb="$(realpath "$(ls build-pkg/parvex12_*.deb)")"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" >/dev/null
trap 'apt-get remove -y -qq parvex12 >/dev/null' EXIT
man -w parvex12 >/dev/null 2>&1 || [[ -f /usr/share/man/man1/parvex12.1.gz ]] ||
  { echo "check-installed: no manual page" >&2; exit 1; }

bbs="$(mktemp -d "${TMPDIR:-/tmp}/parvex12-installed-XXXXXX")"
trap 'rm -rf "$bbs"; apt-get remove -y -qq parvex12 >/dev/null' EXIT
build/tools/make_demo_bbs "$bbs" >/dev/null
status=0
(cd "$bbs/node1" && /usr/bin/parvex12 20 30 "$bbs/sys" "$bbs/node1" >"$bbs/out") ||
  status=$?
if ((status != 0)) || ! grep -q " Was Upgraded to a 20 Via The VORN" "$bbs/sys/HeySysOp.Log"; then
  echo "check-installed: the installed door did not upgrade the caller (exit $status)" >&2
  cat "$bbs/out" >&2
  exit 1
fi
echo "check-installed: $(basename "$deb") installed; /usr/bin/parvex12 upgraded the demo caller"
