#!/usr/bin/env bash
# Installs the Debian package from build-pkg/ (scripts/package.sh makes it)
# with apt-get, as a sysop would, runs the installed door on a copy of the
# package's example BBS and checks its result, then removes the package again
# with `apt-get remove -y parvex12`. Needs root.
#
# On a machine where parvex12 is installed already, that installation is left
# as it is and nothing is installed or removed: the check is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
deb="$(realpath "$(ls build-pkg/parvex12_*.deb)")"
if installed="$(dpkg-query -W -f='${Status} ${Version}' parvex12 2>/dev/null)" &&
   [[ $installed == "install ok installed "* ]]; then
  echo "check-installed: skipped: parvex12 ${installed##* } is installed on this" \
       "machine and is left as it is"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
bbs="$(mktemp -d "${TMPDIR:-/tmp}/parvex12-installed-XXXXXX")"
# apt-get's output is shown only when it fails.
apt_get() {
  apt-get -o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0 -y -qq "$@" \
    >"$bbs/apt.log" 2>&1 || { cat "$bbs/apt.log" >&2; return 1; }
}
removed=false
cleanup() {
  $removed || apt_get remove parvex12 || true
  rm -rf "$bbs"
}
trap cleanup EXIT
apt_get install "$deb"

fail() { echo "check-installed: $*" >&2; exit 1; }
man -w parvex12 >/dev/null 2>&1 || [[ -f /usr/share/man/man1/parvex12.1.gz ]] ||
  fail "no manual page"
doc=/usr/share/doc/parvex12
for file in README.md title.png copyright changelog.gz; do
  [[ -f $doc/$file ]] || fail "no $doc/$file"
done

# The example BBS, tried as the package's README says.
cp -r "$doc/examples/bbs" "$bbs/"
status=0
(cd "$bbs/bbs/node1" && parvex12 20 30 "$bbs/bbs/sys" "$bbs/bbs/node1" >"$bbs/out") ||
  status=$?
if ((status != 0)) || ! tail -1 "$bbs/bbs/sys/HeySysOp.Log" |
     grep -q " Was Upgraded to a 20 Via The VORN"; then
  cat "$bbs/out" >&2
  fail "the installed door did not upgrade the example caller (exit $status)"
fi
cmp -s "$doc/examples/bbs/sys/SFUSERS.DAT" "$bbs/bbs/sys/SFUSERS.DAT" &&
  fail "the example's users file did not change"

apt_get remove parvex12
removed=true
[[ ! -e /usr/bin/parvex12 ]] || fail "apt-get remove left /usr/bin/parvex12"
echo "check-installed: $(basename "$deb") installed; /usr/bin/parvex12 upgraded" \
     "the example caller; removed again"
