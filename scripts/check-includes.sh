#!/usr/bin/env bash
# Fails on an #include in src/ that crosses a layer the wrong way.
#
# The layers, from the bottom: platform (the host interfaces; each host's
# services in a folder of its own below it), runtime and graph,
# dropfile and title, driver, main.cpp. Only runtime and the top of src/
# reach the host interfaces, only host_entry.cpp a host's own services, and
# only the runtime its handle on the DOS file services (runtime/dos_host.h).
# Of the system headers, the folders of the program outside a host's folder
# include only the C++ standard library's: any other (<unistd.h>, <dlfcn.h>,
# <windows.h>, a library's) belongs in that host's folder. Each plugin has a
# folder of its own below its host's (posix/display/, posix/tones/): it
# includes the host interfaces, its own folder and of the program's side only
# the boundary (plugin_abi.h; for the display, the terminal settings it is
# built with too), and only it includes its libraries' headers (chafa and
# zlib, ALSA); nothing of the program includes a plugin's files. Unit tests
# (*_test.cpp) may include anything: they look inside.
#
# Outside src/, by folder: tools/ and bench/ are programs on top (every layer,
# each host's folder; bench/ also the fakes and the demo BBS); fuzz/ runs the
# program on the fakes (tests/) and never reaches into a host's folder itself;
# in tests/, the helpers reach a host only through the seam (its DOS file
# services, dos_files_<host>.h, and the Linux system-call table, syscalls.h),
# while the test programs (*_main.cpp) are programs on top and the tests
# (*_test.cpp) look inside. System headers are free there: each is built for
# one host, or runs the program on it.
set -euo pipefail
cd "$(dirname "$0")/.."

# What each folder's files may include, by the layer of the included file.
declare -A allowed=(
  [src]="driver platform/*"
  [src/platform]="platform"
  [src/runtime]="runtime runtime/dos_host platform"
  [src/graph]="graph runtime"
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

# The plugin folders' rules, and those of the folders outside src/, as
# patterns: a layer, or a file by its path (ending in .h); a rule that starts
# with "!" bars what it matches. The first rule that matches decides.
declare -A plugin_allowed=(
  [src/platform/posix/display]="platform platform/posix/display platform/posix/plugin_abi.h platform/posix/terminal_settings.h"
  [src/platform/posix/tones]="platform platform/posix/tones platform/posix/plugin_abi.h"
)
declare -A outside_allowed=(
  [tools]="!tests !bench !fuzz *"
  [bench]="!fuzz *"
  [fuzz]="!platform/* *"
  [tests]="platform/*/dos_files_*.h platform/posix/syscalls.h !platform/* *"
)

# The headers of a plugin's libraries, which only its folder includes.
declare -A plugin_headers=(
  [src/platform/posix/display]='<(chafa|zlib)\.h>'
  [src/platform/posix/tones]='<alsa/'
)

# The C++ standard library's headers: all that a folder of the program outside
# a host's folder includes of the system's.
std_headers='algorithm any array atomic barrier bit bitset cassert cctype cerrno
cfenv cfloat charconv chrono cinttypes climits clocale cmath codecvt compare
complex concepts condition_variable coroutine csetjmp csignal cstdarg cstddef
cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception
execution filesystem format forward_list fstream functional future
initializer_list iomanip ios iosfwd iostream istream iterator latch limits
list locale map memory memory_resource mutex new numbers numeric optional
ostream queue random ranges ratio regex scoped_allocator semaphore set
shared_mutex source_location span sstream stack stdexcept stop_token streambuf
string string_view syncstream system_error thread tuple type_traits typeindex
typeinfo unordered_map unordered_set utility valarray variant vector version'
declare -A is_std_header=()
for header in $std_headers; do is_std_header[$header]=1; done

# Whether `rules` let `included` (of layer `layer`) in.
allows() {
  local included="$2" layer="$3" rule bar list
  read -ra list <<<"$1"
  for rule in "${list[@]}"; do
    bar=0
    [[ "$rule" == '!'* ]] && { bar=1; rule="${rule#!}"; }
    # shellcheck disable=SC2053  # a rule is a pattern
    if [[ "$rule" == *.h && "$included" == $rule ]] ||
      [[ "$rule" != *.h && "$layer" == $rule ]]; then
      return "$bar"
    fi
  done
  return 1
}

status=0
fail() {
  echo "$1" >&2
  status=1
}

# The folders of src/.
while IFS= read -r file; do
  dir="$(dirname "$file")"
  rules="${allowed[$dir]-}"
  case "$dir" in
    src/platform/*/*) rules="${plugin_allowed[$dir]-}" ;;
    src/platform/*) rules="platform ${dir#src/}" ;;
  esac
  if [[ -z "$rules" ]]; then
    fail "$file: no layer rule for $dir in $0"
    continue
  fi
  while IFS= read -r line; do
    number="${line%%:*}"
    included="${line#*\"}"
    included="${included%\"*}"
    layer="$(layer_of "$included")"
    [[ -z "$layer" ]] && continue  # beside the including file
    allows "$rules" "$included" "$layer" ||
      fail "$file:$number: includes \"$included\" ($layer), which ${dir#src/} must not"
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  case "$file" in
    src/platform/*/*)  # a host's folder
      for plugin in "${!plugin_headers[@]}"; do
        [[ "$dir" == "$plugin" ]] && continue
        while IFS= read -r line; do
          fail "$file:${line%%:*}: includes a header of a plugin's library, which only $plugin/ may"
        done < <(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*${plugin_headers[$plugin]}" "$file" || true)
      done
      continue
      ;;
  esac
  while IFS= read -r line; do
    header="${line#*<}"
    header="${header%%>*}"
    [[ -n "${is_std_header[$header]-}" ]] ||
      fail "$file:${line%%:*}: includes <$header>, not the C++ standard library's: only src/platform/<host>/ may"
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' "$file" || true)
done < <(find src -name '*.h' -o -name '*.cpp' | grep -v '_test\.cpp$' | sort)

# The folders outside src/. A name without a folder is beside the including
# file, or one of tests/ (the fakes and fixtures) or tools/ (the demo BBS).
while IFS= read -r file; do
  top="${file%%/*}"
  case "$file" in
    *_test.cpp) continue ;;                  # looks inside
    tests/*_main.cpp) rules="*" ;;           # a program on top
    *) rules="${outside_allowed[$top]}" ;;
  esac
  while IFS= read -r line; do
    number="${line%%:*}"
    included="${line#*\"}"
    included="${included%\"*}"
    [[ -e "$(dirname "$file")/$included" ]] && continue  # beside it
    if [[ -e "src/$included" ]]; then
      layer="$(layer_of "$included")"
    elif [[ -n "$(find tests -name "${included##*/}" -print -quit)" ]]; then
      layer=tests
    elif [[ -e "tools/$included" ]]; then
      layer=tools
    else
      fail "$file:$number: includes \"$included\", which is in none of src/, tests/ and tools/"
      continue
    fi
    allows "$rules" "$included" "$layer" ||
      fail "$file:$number: includes \"$included\" ($layer), which $top/ must not"
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find tools bench fuzz tests -name '*.h' -o -name '*.cpp' -o -name '*.c' | sort)

if ((status == 0)); then echo "includes: every layer is reached the right way"; fi
exit "$status"
