#!/usr/bin/env bash
# Transfer benchmark, in two network namespaces joined by a veth pair that it
# makes itself: a 4 GiB file from `flurbeam-peer send` to `flurbeam-peer
# receive` against the same bytes through a plain TCP socket into a file,
# each timed as a whole, in rounds that take turns on which goes first (the
# disk of a virtual machine swings widely from one run to the next); peak
# RSS of sender and receiver; then 1000 files of
# 4 KiB in one batch. Needs root. Usage: bench/transfer_bench.sh [BUILD_DIR]
# FLURBEAM_BENCH_ROUNDS=N sets the rounds (5).
# FLURBEAM_BENCH_DEST=DIR puts the received files (both ways) elsewhere, e.g.
# on a tmpfs, to take the disk's write-back out of the comparison.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
if [ -z "${FLURBEAM_NETNS_A:-}" ]; then
  exec "$root/scripts/netns.sh" run --pair -- "$0" "$build"
fi
peer="$build/bin/flurbeam-peer"
tool="$build/bin/flurbeam-tcp-baseline"
[ -x "$peer" ] && [ -x "$tool" ] || { echo "build flurbeam-peer and flurbeam-tcp-baseline first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }
A=$FLURBEAM_NETNS_A B=$FLURBEAM_NETNS_B IP=$FLURBEAM_NETNS_IP_A
size=$((4 * 1024 * 1024 * 1024))

work=$(mktemp -d "${TMPDIR:-/tmp}/flurbeam-bench.XXXXXX")
bg=
dest=
cleanup() { [ -n "$bg" ] && kill "$bg" 2>/dev/null || true; [ -n "$dest" ] && rm -rf "$dest"; rm -rf "$work"; }
trap cleanup EXIT
dest=$(mktemp -d "${FLURBEAM_BENCH_DEST:-$work}/flurbeam-bench-dest.XXXXXX")
free_kb=$(df -Pk "$work" | awk 'NR==2 {print $4}')
[ "$free_kb" -gt $((10 * 1024 * 1024)) ] || { echo "needs 10 GiB free in $work" >&2; exit 1; }
[ "$(df -Pk "$dest" | awk 'NR==2 {print $4}')" -gt $((5 * 1024 * 1024)) ] || { echo "needs 5 GiB free in $dest" >&2; exit 1; }

now() { date +%s.%N; }
mbps() { awk -v b="$1" -v s="$2" 'BEGIN {printf "%.0f", b / s / 1048576}'; }
rss_mb() { awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$1"; }

"$tool" gen "$work/big.bin" "$size"
mkdir -p "$work/many"
"$tool" gen-many "$work/many" 1000 4096
sync

baseline() {
  rm -f "$dest/base.out"
  ip netns exec "$A" "$tool" recv 9000 "$dest/base.out" >"$work/base.log" &
  bg=$!
  for _ in $(seq 100); do grep -q listening "$work/base.log" && break; sleep 0.02; done
  sync # each run starts with no dirty pages of the one before
  local t0 t1; t0=$(now)
  ip netns exec "$B" "$tool" send "$IP" 9000 "$work/big.bin"
  wait "$bg"; bg=
  t1=$(now)
  [ "$(stat -c %s "$dest/base.out")" = "$size" ] || { echo "baseline lost bytes" >&2; exit 1; }
  rm -f "$dest/base.out"
  awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}'
}

# flurbeam DIR FILE...: prints the seconds from the send's start to its end.
flurbeam() {
  local dir=$1; shift
  rm -rf "$dir"; mkdir -p "$dir"
  ip netns exec "$A" /usr/bin/time -v -o "$work/recv.time" "$peer" receive --dir "$dir" >"$work/recv.log" 2>&1 &
  bg=$!
  for _ in $(seq 200); do grep -q '"event":"listening"' "$work/recv.log" && break; sleep 0.02; done
  sync
  local t0 t1; t0=$(now)
  ip netns exec "$B" /usr/bin/time -v -o "$work/send.time" "$peer" send --to "$IP" "$@" >"$work/send.log" 2>&1 ||
    { echo "send failed" >&2; tail -5 "$work/send.log" >&2; exit 1; }
  t1=$(now)
  # SIGTERM to the peer itself (time's child), so that time reports its use.
  pkill -TERM -P "$bg" 2>/dev/null || true
  wait "$bg" || true; bg=
  awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}'
}

/usr/bin/time -v -o "$work/idle.time" "$peer" >/dev/null 2>&1 || true
rounds=${FLURBEAM_BENCH_ROUNDS:-5}
echo "transfer benchmark: 4 GiB over a veth pair between two network namespaces, into $dest (best and median of $rounds, the two taking turns to go first)"
echo "flurbeam-peer doing nothing (its libraries alone): $(rss_mb "$work/idle.time") MB RSS"
load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load average before: $(load) ($(nproc) cores)"
base_times=()
fb_times=()
best_fb=
for round in $(seq "$rounds"); do
  if [ $((round % 2)) = 1 ]; then
    tb=$(baseline)
    tf=$(flurbeam "$dest/recv" "$work/big.bin")
  else
    tf=$(flurbeam "$dest/recv" "$work/big.bin")
  fi
  [ "$(stat -c %s "$dest/recv/big.bin")" = "$size" ] || { echo "flurbeam lost bytes" >&2; exit 1; }
  srss=$(rss_mb "$work/send.time"); rrss=$(rss_mb "$work/recv.time")
  rm -rf "$dest/recv"
  [ $((round % 2)) = 1 ] || tb=$(baseline)
  base_times+=("$tb"); fb_times+=("$tf")
  echo "  round $round: baseline $(mbps $size "$tb") MiB/s ($tb s), flurbeam $(mbps $size "$tf") MiB/s ($tf s), sender RSS $srss MB, receiver RSS $rrss MB, load $(load)"
  if [ -z "$best_fb" ] || awk -v a="$tf" -v b="$best_fb" 'BEGIN {exit !(a < b)}'; then best_fb=$tf; best_srss=$srss; best_rrss=$rrss; fi
done
# best = shortest time, median = middle time
pick() { printf '%s\n' "${@:2}" | sort -g | awk -v which="$1" '{t[NR] = $1} END {print which == "best" ? t[1] : t[int((NR + 1) / 2)]}'; }
for which in best median; do
  b=$(pick "$which" "${base_times[@]}"); f=$(pick "$which" "${fb_times[@]}")
  echo "$which: baseline (plain TCP into a file) $(mbps $size "$b") MiB/s, flurbeam-peer send -> receive $(mbps $size "$f") MiB/s, ratio flurbeam / baseline $(awk -v a="$b" -v b="$f" 'BEGIN {printf "%.2f", a / b}')"
done
echo "peak RSS sender:                  $best_srss MB"
echo "peak RSS receiver:                $best_rrss MB"

tm=$(flurbeam "$dest/recv-many" "$work"/many/*)
n=$(grep -c '"event":"received"' "$work/recv.log" || true)
[ "$n" = 1000 ] || { echo "only $n of 1000 small files arrived" >&2; exit 1; }
echo "1000 files of 4 KiB in one batch: $(awk -v s="$tm" 'BEGIN {printf "%.0f", 1000 / s}') files/s ($tm s), sender RSS $(rss_mb "$work/send.time") MB, receiver RSS $(rss_mb "$work/recv.time") MB"
echo "load average after: $(load)"
