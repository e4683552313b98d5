#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with ctest.
# A test that cannot run here is reported skipped with its reason, and so is
# a row that a test skipped inside (QSKIP); in CI (CI=true) and with
# FLURBEAM_REQUIRE_ALL=1 any of them fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${FLURBEAM_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh" "$build"
# CI treats every compiler warning as an error.
werror=OFF
[ "${CI:-}" = true ] && werror=ON
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLURBEAM_WERROR=$werror >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
junit="$build/Testing/test-results.xml"
rm -f "$junit"
rc=0
# The whole output of passing tests too: a row skipped inside one is named there.
# shellcheck disable=SC2046
ctest --output-on-failure -j"$(nproc)" --output-junit "$junit" $("$root/scripts/skipped_tests.sh" --ctest-options) \
  "$@" || rc=$?
skipped=""
[ -f "$junit" ] && skipped=$("$root/scripts/skipped_tests.sh" "$junit")
if [ -n "$skipped" ]; then
  if [ "${CI:-}" = true ] || [ "${FLURBEAM_REQUIRE_ALL:-}" = 1 ]; then
    echo "test.sh: FAILED: these tests or rows did not run, and here every one must (CI=true or FLURBEAM_REQUIRE_ALL=1):" >&2
    sed 's/^/  /' <<<"$skipped" >&2
    [ "$rc" -ne 0 ] || rc=1
  else
    echo "test.sh: skipped here (in CI they fail the run):"
    sed 's/^/  /' <<<"$skipped"
  fi
fi
exit "$rc"
