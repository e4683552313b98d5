#!/usr/bin/env bash
# wait_locks.sh waits while another process holds a lock on one of its files,
# gives up after its limit, and passes at once over free or missing files.
set -euo pipefail
src="${1:?usage: test_wait_locks.sh SOURCE_DIR}"
work=$(mktemp -d)
holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
wait_locks="$src/scripts/wait_locks.sh"
touch "$work/free" "$work/lock"

FLURBEAM_LOCK_WAIT_S=0 "$wait_locks" "$work/free" "$work/missing" || fail "free files were reported locked"

hold() { # hold SECONDS: lock $work/lock in the background until it is seen held
  flock -o "$work/lock" sleep "$1" </dev/null >/dev/null 2>&1 &  # -o: the lock is flock's own, gone when it is killed
  holder=$!
  local ino n
  ino=$(stat -c %i "$work/lock")
  for n in $(seq 200); do grep -q ":$ino " /proc/locks && return 0; sleep 0.05; done
  fail "the lock was never taken"
}

hold 60
if FLURBEAM_LOCK_WAIT_S=1 "$wait_locks" "$work/free" "$work/lock" >/dev/null; then
  fail "a held lock was not noticed"
fi
kill "$holder"; wait "$holder" 2>/dev/null || true

hold 2
"$wait_locks" "$work/free" "$work/lock" >/dev/null || fail "gave up on a lock that was released"
! kill -0 "$holder" 2>/dev/null || fail "returned while the lock was still held"
echo "PASS"
