#!/usr/bin/env bash
# Lists the tests a ctest run did not run, one "name: reason" a line, from the
# JUnit file that `ctest --output-junit FILE` wrote. The reason is what the test
# printed about its skip (lines with "skip"), else its last line of output.
#   skipped_tests.sh FILE      exit 0 whether or not there were any
set -euo pipefail
[ -f "${1:-}" ] || { echo "usage: skipped_tests.sh JUNIT-FILE" >&2; exit 2; }
awk '
function unescape(s) {
  gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
  return s
}
function report() {
  if (name == "") return
  if (why == "") why = last
  if (why == "") why = message
  print name ": " why
  name = ""
}
/<testcase / {
  report()
  if ($0 ~ /status="notrun"/) {
    name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name); name = unescape(name)
    why = ""; last = ""; message = ""; inout = 0
  }
  next
}
name != "" && /<skipped message="/ { message = $0; sub(/.*<skipped message="/, "", message); sub(/".*/, "", message); message = unescape(message) }
name != "" && /<system-out>/ { inout = 1; sub(/.*<system-out>/, "") }
name != "" && inout {
  line = $0
  if (sub(/<\/system-out>.*/, "", line)) inout = 0
  line = unescape(line); gsub(/^[ \t]+|[ \t\r]+$/, "", line)
  if (line != "") {
    last = line
    if (tolower(line) ~ /skip/) why = (why == "" ? line : why "; " line)
  }
}
END { report() }
' "$1"
