#!/usr/bin/env bash
# Checks that the manual page and the READMEs (the repository's and the
# package's) list the same messages with the same exit codes, and the same
# exit codes and runtime error numbers:
#   tests/docs_agree.sh MANPAGE README...
# From a README: the "Messages and exit codes" table (every message of each
# row, in order, and its exit code), the codes of its exit-code column, and
# the runtime error numbers of the table after it. From the manual page: the
# DIAGNOSTICS entries (every message of the tag, in order: a .B tag is one, a
# .BR tag's bold words are each one) with their "(status N)", the codes of
# EXIT STATUS and the runtime error numbers listed under its 2-162 entry.
set -euo pipefail
man_page="$1"
shift

# README tables, as lines "message<TAB>messages<TAB>code", "exit<TAB>code",
# "error<TAB>code"; a row's messages are joined by " + ".
readme_lists() {
  awk -F'|' '
    function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
    /^## / { in_section = ($0 == "## Messages and exit codes"); next }
    !in_section || !/^\|/ || /^\|---/ { next }
    {
      first = trim($2); last = trim($(NF - 1))
      if (first == "Message" || first == "Code") next
      if (NF == 5) {  # message | when | exit code
        print "exit\t" last
        if (first != "none") {
          n = split(first, quoted, "`")
          messages = trim(quoted[2])
          for (i = 4; i <= n; i += 2) messages = messages " + " trim(quoted[i])
          print "message\t" messages "\t" last
        }
      } else {  # code | when
        n = split(first, codes, ", ")
        for (i = 1; i <= n; i++) print "error\t" codes[i]
      }
    }' "$1" | sort -u
}

man_lists() {
  awk '
    function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
    function heading(line) {
      sub(/^\.B[I]? /, "", line); gsub(/"/, "", line); gsub(/\\\(en/, "-", line)
      return trim(line)
    }
    # The messages of a DIAGNOSTICS tag: a .BR tag alternates bold messages
    # and the words between them, each argument quoted.
    function messages_of(line,    said, bold, text) {
      if (line !~ /^\.BR /) return heading(line)
      said = ""; bold = 1
      while (match(line, /"[^"]*"/)) {
        text = substr(line, RSTART + 1, RLENGTH - 2)
        line = substr(line, RSTART + RLENGTH)
        if (bold) said = said (said == "" ? "" : " + ") trim(text)
        bold = !bold
      }
      return said
    }
    function flush() {
      if (message != "" && match(body, /\(status [^)]*\)/)) {
        status = substr(body, RSTART + 8, RLENGTH - 9); gsub(/\\\(en/, "-", status)
        print "message\t" message "\t" status
      }
      message = ""; body = ""
    }
    /^\.SH/ { flush(); section = $0; want_heading = 0; next }
    section == ".SH DIAGNOSTICS" {
      if ($0 == ".TP") { flush(); want_heading = 1; next }
      if (want_heading) { message = messages_of($0); want_heading = 0; next }
      body = body " " $0
      next
    }
    section == ".SH \"EXIT STATUS\"" {
      if ($0 == ".RS") { nested = 1; next }
      if ($0 == ".RE") { nested = 0; next }
      if ($0 == ".TP") { want_heading = 1; next }
      if (want_heading) {
        want_heading = 0
        n = split(heading($0), codes, ", ")
        for (i = 1; i <= n; i++) print (nested ? "error\t" : "exit\t") codes[i]
      }
    }
    END { flush() }' "$1" | grep -v $'^exit\t0$' | sort -u
}

status=0
man_said="$(man_lists "$man_page")"
grep -q $'^message\t' <<<"$man_said" || { echo "no messages in $man_page" >&2; exit 1; }
for readme in "$@"; do
  readme_said="$(readme_lists "$readme")"
  grep -q $'^error\t' <<<"$readme_said" || { echo "no error numbers in $readme" >&2; exit 1; }
  if ! diff_out="$(diff <(echo "$man_said") <(echo "$readme_said"))"; then
    echo "$man_page (<) and $readme (>) differ:" >&2
    echo "$diff_out" >&2
    status=1
  fi
done
exit "$status"
