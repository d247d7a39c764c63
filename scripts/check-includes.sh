#!/usr/bin/env bash
# Fails on an #include in src/ that crosses a layer the wrong way.
#
# The layers, from the bottom: platform (the host interfaces; each host's
# services in a folder of its own below it), runtime, graph and support,
# dropfile and title, driver, main.cpp. Only runtime, graph and main.cpp
# reach the host interfaces, only main.cpp a host's own services, and only
# the runtime its handle on the DOS file services (runtime/dos_host.h).
# The system headers of a host (<unistd.h>, <windows.h> and the like) belong in
# that host's folder. Unit tests (*_test.cpp) may include anything: they look
# inside.
set -euo pipefail
cd "$(dirname "$0")/.."

# What each folder's files may include, by the layer of the included file.
declare -A allowed=(
  [src]="driver platform/*"
  [src/platform]="platform"
  [src/runtime]="runtime runtime/dos_host platform"
  [src/graph]="graph runtime platform"
  [src/dropfile]="dropfile runtime"
  [src/title]="title graph runtime"
  [src/driver]="driver title dropfile graph runtime"
)

# The layer of an included path: its folder below src/, a host's folder for a
# host's services, runtime/dos_host for the runtime's handle on the DOS files.
layer_of() {
  case "$1" in
    runtime/dos_host.h) echo runtime/dos_host ;;
    platform/*/*) echo "${1%/*}" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

# The system headers that only a host's own folder includes.
host_headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd|fcntl|termios|dirent|poll|pthread|signal|chafa|windows|io)\.h>|^[[:space:]]*#[[:space:]]*include[[:space:]]*<(sys|linux|alsa)/'

status=0
while IFS= read -r file; do
  dir="$(dirname "$file")"
  rules="${allowed[$dir]-}"
  case "$dir" in
    src/platform/*) rules="platform ${dir#src/}" ;;
  esac
  if [[ -z "$rules" ]]; then
    echo "$file: no layer rule for $dir in $0" >&2
    status=1
    continue
  fi
  while IFS= read -r line; do
    number="${line%%:*}"
    included="${line#*\"}"
    included="${included%\"*}"
    layer="$(layer_of "$included")"
    [[ -z "$layer" ]] && continue  # beside the including file
    ok=0
    for rule in $rules; do
      # shellcheck disable=SC2053  # a rule may be a pattern
      if [[ "$layer" == $rule ]]; then ok=1; break; fi
    done
    if ((ok == 0)); then
      echo "$file:$number: includes \"$included\" ($layer), which ${dir#src/} must not" >&2
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  case "$dir" in
    src/platform/*) continue ;;
  esac
  while IFS= read -r line; do
    echo "$file:${line%%:*}: includes a host's system header, which only src/platform/<host>/ may" >&2
    status=1
  done < <(grep -nE "$host_headers" "$file" || true)
done < <(find src -name '*.h' -o -name '*.cpp' | grep -v '_test\.cpp$' | sort)

if ((status == 0)); then echo "includes: every layer is reached the right way"; fi
exit "$status"
