#!/usr/bin/env bash
# Lists what a ctest run did not run, one "name: reason" a line, from the
# JUnit file that `ctest --output-junit FILE` wrote: the tests it did not run
# (the reason is what the test printed about its skip, lines with "skip",
# else its last line of output), and the rows that a test which ran skipped
# inside (QtTest's "SKIP   :" lines, or its totals when those were cut from
# the output). ctest keeps only the first KiB of a passing test's output
# unless told otherwise: run it with the options --ctest-options prints.
#   skipped_tests.sh FILE             exit 0 whether or not there were any
#   skipped_tests.sh --ctest-options  what ctest needs for FILE to name them all
set -euo pipefail
if [ "${1:-}" = --ctest-options ]; then
  echo "--test-output-size-passed $((4 << 20)) --test-output-truncation middle"
  exit 0
fi
[ -f "${1:-}" ] || { echo "usage: skipped_tests.sh JUNIT-FILE" >&2; exit 2; }
awk '
function unescape(s) {
  gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
  return s
}
function report() {
  if (name == "") return
  if (notrun) {
    if (why == "") why = last
    if (why == "") why = message
    print name ": " why
  } else if (rows != "") {
    printf "%s", rows
  } else if (skippedRows > 0) {
    print name ": " skippedRows " skipped row(s), named in its output"
  }
  name = ""
}
/<testcase / {
  report()
  name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name); name = unescape(name)
  notrun = ($0 ~ /status="notrun"/)
  why = ""; last = ""; message = ""; inout = 0; rows = ""; skippedRows = 0
  next
}
name != "" && /<skipped message="/ { message = $0; sub(/.*<skipped message="/, "", message); sub(/".*/, "", message); message = unescape(message) }
name != "" && /<system-out>/ { inout = 1; sub(/.*<system-out>/, "") }
name != "" && inout {
  line = $0
  if (sub(/<\/system-out>.*/, "", line)) inout = 0
  line = unescape(line); gsub(/^[ \t]+|[ \t\r]+$/, "", line)
  if (line == "") next
  if (notrun) {
    last = line
    if (tolower(line) ~ /skip/) why = (why == "" ? line : why "; " line)
  } else if (line ~ /^SKIP +: /) {
    sub(/^SKIP +: /, "", line)
    rows = rows name ": skipped " line "\n"
  } else if (line ~ /^Totals: .* [0-9]+ skipped/) {
    sub(/ skipped.*/, "", line); sub(/.* /, "", line)
    skippedRows += line + 0
  }
}
END { report() }
' "$1"
