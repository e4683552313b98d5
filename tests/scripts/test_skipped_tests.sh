#!/usr/bin/env bash
# skipped_tests.sh names every test that did not run and every row a test
# skipped inside, also when the skip comes after pages of output, and names
# nothing for a run without skips.
set -euo pipefail
src="$(cd "${1:?usage: test_skipped_tests.sh SOURCE_DIR}" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
skipped="$src/scripts/skipped_tests.sh"

mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(skips NONE)
enable_testing()
function(case name script)
  add_test(NAME ${name} COMMAND sh -c "${script}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
case(clean "echo 'PASS   : T::a()'; echo 'Totals: 2 passed, 0 failed, 0 skipped, 0 blacklisted, 1ms'")
case(whole "echo 'skipped: needs root'; exit 77")
case(row "seq 5000; echo 'SKIP   : T::f(read-only folder) root writes into a read-only folder'; echo '   Loc: [t.cpp(3)]'; seq 5000; echo 'Totals: 3 passed, 0 failed, 1 skipped, 0 blacklisted, 5ms'")
CMAKE
cmake -S "$work/project" -B "$work/build" >/dev/null
# shellcheck disable=SC2046
(cd "$work/build" && ctest --output-junit "$work/junit.xml" $("$skipped" --ctest-options) >/dev/null) \
  || fail "ctest failed"
out=$("$skipped" "$work/junit.xml")
expected="whole: skipped: needs root
row: skipped T::f(read-only folder) root writes into a read-only folder"
[ "$out" = "$expected" ] || fail "expected:
$expected
got:
$out"

# Only the totals left of a skip: the test is still named.
cat >"$work/cut.xml" <<'XML'
<testsuite>
	<testcase name="cut" classname="cut" time="1" status="run">
		<system-out>...
Totals: 3 passed, 0 failed, 2 skipped, 0 blacklisted, 5ms
</system-out>
	</testcase>
</testsuite>
XML
[ "$("$skipped" "$work/cut.xml")" = "cut: 2 skipped row(s), named in its output" ] || fail "totals not read"
echo "skipped_tests.sh: ok"
