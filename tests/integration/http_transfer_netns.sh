#!/usr/bin/env bash
# Two flurbeam-peer processes in two network namespaces (made by netns.sh run
# --pair): the sender sends three files, one of 1 GiB paused and resumed on the
# way, one cancelled mid-upload; the bytes must arrive intact and no partial
# file may be left on either side.
#   netns.sh run --pair -- http_transfer_netns.sh PATH/TO/flurbeam-peer
set -euo pipefail
peer=$1
[ -n "${FLURBEAM_NETNS_A:-}" ] && [ -n "${FLURBEAM_NETNS_B:-}" ] || { echo "run me through netns.sh run --pair" >&2; exit 2; }
command -v openssl >/dev/null || { echo "skipped: openssl is needed to make the test files" >&2; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/flurbeam-http-it.XXXXXX")
recv_pid=
cleanup() {
  [ -n "$recv_pid" ] && kill "$recv_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_kb=$(df -Pk "$work" | awk 'NR==2 {print $4}')
if [ "$free_kb" -lt $((5 * 1024 * 1024)) ]; then
  echo "skipped: less than 5 GiB free in $work" >&2
  exit 77
fi

gen() { # gen FILE BYTES: fast, incompressible, not sparse
  { openssl enc -aes-128-ctr -nosalt -pass "pass:$1" -pbkdf2 </dev/zero 2>/dev/null || true; } | head -c "$2" >"$1"
  [ "$(stat -c %s "$1")" = "$2" ] || { echo "cannot make $1" >&2; exit 1; }
}
mkdir -p "$work/src" "$work/recv"
gen "$work/src/big.bin" $((1024 * 1024 * 1024))
gen "$work/src/small name.txt" 3145733
gen "$work/src/cancelled.bin" $((512 * 1024 * 1024))

fail() { echo "FAIL: $*" >&2; echo "--- receiver" >&2; grep -v '"progress"' "$work/recv.log" >&2 || true
         echo "--- sender" >&2; grep -v '"progress"' "$work/send.log" >&2 || true; exit 1; }

ip netns exec "$FLURBEAM_NETNS_A" "$peer" receive --dir "$work/recv" >"$work/recv.log" 2>&1 &
recv_pid=$!
for _ in $(seq 600); do grep -q '"event":"listening"' "$work/recv.log" && break; sleep 0.05; done
grep -q '"event":"listening"' "$work/recv.log" || fail "receiver did not start"

ip netns exec "$FLURBEAM_NETNS_B" "$peer" send --to "$FLURBEAM_NETNS_IP_A" \
  --pause-at $((256 * 1024 * 1024)) --pause-ms 1500 --cancel-index 2 --cancel-at 1 \
  "$work/src/big.bin" "$work/src/small name.txt" "$work/src/cancelled.bin" >"$work/send.log" 2>&1 ||
  fail "sender failed"

grep -q '"cancelled":false,"event":"result","fileId":"[0-9_]*_0","index":0,"ok":true' "$work/send.log" || fail "big file not sent"
grep -q '"index":1,"ok":true' "$work/send.log" || fail "small file not sent"
grep -q '"cancelled":true,"event":"result","fileId":"[0-9_]*_2","index":2,"ok":false' "$work/send.log" || fail "third file not cancelled"
grep -q '"event":"paused"' "$work/send.log" && grep -q '"event":"resumed"' "$work/send.log" || fail "no pause and resume"
# While paused the sender reports no speed, and nothing but the held bytes leaves.
paused_at=$(grep -o '"event":"paused","fileId":"[0-9_]*","sent":[0-9]*' "$work/send.log" | grep -o '[0-9]*$')
awk -v p="$paused_at" '/"event":"paused"/ {on=1; next} /"event":"resumed"/ {on=0}
  on && /"event":"progress"/ { if ($0 !~ /"speed":0[,}]/) bad=1; match($0, /"sent":[0-9]+/); s=substr($0, RSTART+7, RLENGTH-7); if (s - p > 16777216) bad=1 }
  END {exit bad}' "$work/send.log" || fail "bytes went out while paused"

# The receiver reports each result; the cancel arrives after the aborted upload.
for _ in $(seq 600); do grep -q '"event":"cancelled"' "$work/recv.log" && break; sleep 0.05; done
[ "$(grep -c '"event":"received"' "$work/recv.log")" = 2 ] || fail "receiver did not store two files"
grep -q '"event":"cancelled","fileId":"[0-9_]*_2"' "$work/recv.log" || fail "receiver saw no cancel"

[ "$(sha256sum <"$work/src/big.bin")" = "$(sha256sum <"$work/recv/big.bin")" ] || fail "big.bin differs"
[ "$(sha256sum <"$work/src/small name.txt")" = "$(sha256sum <"$work/recv/small name.txt")" ] || fail "small file differs"
[ ! -e "$work/recv/cancelled.bin" ] || fail "the cancelled file was stored"
left=$(find "$work/recv" -mindepth 1 -not -name big.bin -not -name 'small name.txt' -not -path "$work/recv/.flurbeam-staging")
[ -z "$left" ] || fail "unexpected files left: $left"
[ -z "$(ls -A "$work/recv/.flurbeam-staging")" ] || fail "partial files left in staging"
[ "$(ls -A "$work/src" | wc -l)" = 3 ] || fail "the sender's folder changed"

kill -TERM "$recv_pid"; wait "$recv_pid" || true; recv_pid=
grep -q '"event":"stopped"' "$work/recv.log" || fail "receiver did not stop cleanly"
echo "ok: 1 GiB with pause/resume, a small file and a cancelled file"
