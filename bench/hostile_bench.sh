#!/usr/bin/env bash
# Hostile-peer benchmark, in two network namespaces joined by a veth pair that
# it makes itself: each flood of flurbeam-hostile against a fresh receiver
# (`flurbeam-peer receive`, or `discover` for the ANNOUNCE flood), while a
# normal peer at another address of the same namespace asks for /api/v1/info
# and sends a genuine DISCOVER every 250 ms. Prints, per flood, the
# receiver's peak RSS, its CPU use over the flood, and the latencies the
# normal peer saw (median / max, answered of asked). Needs root.
# Usage: bench/hostile_bench.sh [BUILD_DIR]   FLURBEAM_BENCH_SECONDS=N (15)
# FLURBEAM_BENCH_ONLY=REGEX runs only the floods whose name matches;
# FLURBEAM_BENCH_PEER=PATH measures another flurbeam-peer as the receiver
# (and as the sender in the last table); FLURBEAM_BENCH_FLOOD_SECONDS=N (120)
# ends the sending side's hostile receiver sooner, for a sender that never
# cuts it off.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
if [ -z "${FLURBEAM_NETNS_A:-}" ]; then
  exec "$root/scripts/netns.sh" run --pair -- "$0" "$build"
fi
peer="${FLURBEAM_BENCH_PEER:-$build/bin/flurbeam-peer}" # the receiver under test
hostile="$build/bin/flurbeam-hostile"
[ -x "$peer" ] && [ -x "$hostile" ] || { echo "build flurbeam-peer and flurbeam-hostile first" >&2; exit 1; }
A=$FLURBEAM_NETNS_A B=$FLURBEAM_NETNS_B IP=$FLURBEAM_NETNS_IP_A
bad=10.77.0.3 # the hostile's address; the normal peer keeps B's first one
ip -n "$B" addr add "$bad/24" dev eth0
secs=${FLURBEAM_BENCH_SECONDS:-15}
probes=$((secs * 4))
tick=$(getconf CLK_TCK)

work=$(mktemp -d "${TMPDIR:-/tmp}/flurbeam-hostile-bench.XXXXXX")
rpid=
cleanup() { [ -n "$rpid" ] && kill "$rpid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
peak_mb() { awk '/VmHWM/ {printf "%.0f", $2 / 1024}' "/proc/$1/status"; }
# stat FILE: "median / max (answered/asked)" of a probe's result line
stat_of() {
  local line; line=$(grep '"event":"result"' "$1" || true)
  [ -n "$line" ] || { echo "-"; return; }
  awk -v l="$line" 'BEGIN {
    n = split(l, kv, /[,{}]/); for (i = 1; i <= n; i++) { split(kv[i], p, ":"); gsub(/"/, "", p[1]); v[p[1]] = p[2] }
    ok = ("ok" in v) ? v["ok"] : v["answered"];
    if (ok == 0) printf "none (0/%d)", v["count"]; else printf "%.1f / %.1f ms (%d/%d)", v["medianMs"], v["maxMs"], ok, v["count"] }'
}

start_receiver() { # start_receiver KIND: sets rpid, waits for it to be ready
  local kind=$1 ready=listening
  rm -rf "$work/recv"; mkdir -p "$work/recv"
  case "$kind" in
    receive) ip netns exec "$A" "$peer" receive --dir "$work/recv" >"$work/recv.log" 2>&1 & ;;
    discover) ready=started; ip netns exec "$A" "$peer" discover >"$work/recv.log" 2>&1 & ;;
  esac
  rpid=$!
  for _ in $(seq 400); do grep -q "\"event\":\"$ready\"" "$work/recv.log" && return 0; sleep 0.05; done
  echo "receiver did not start" >&2; cat "$work/recv.log" >&2; exit 1
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
trap 'cleanup; echo "load average after: $(cut -d" " -f1-3 /proc/loadavg)"' EXIT
printf '%-34s %9s %6s  %-30s %-30s %s\n' "flood" "peak RSS" "CPU" "/info (median / max)" "DISCOVER (median / max)" "notes"
row() { # row NAME KIND FLOOD-ARGS...
  local name=$1 kind=$2; shift 2
  [[ -z "${FLURBEAM_BENCH_ONLY:-}" || "$name" =~ $FLURBEAM_BENCH_ONLY ]] || return 0
  start_receiver "$kind"
  local c0 t0 c1 t1 note=""
  c0=$(cpu_ticks "$rpid"); t0=$(date +%s.%N)
  local fpid=
  if [ "$1" != none ]; then
    ip netns exec "$B" "$hostile" "$@" --to "$IP" --bind "$bad" >"$work/flood.log" 2>&1 &
    fpid=$!
  fi
  local info="-" disc="-"
  if [ "$kind" = receive ]; then
    ip netns exec "$B" "$hostile" info --to "$IP" --count "$probes" --interval-ms 250 --timeout-ms 5000 >"$work/info.log" 2>&1 &
    local ipid=$!
    ip netns exec "$B" "$hostile" discover --to "$IP" --count "$probes" --interval-ms 250 --timeout-ms 1000 >"$work/disc.log" 2>&1 || true
    wait "$ipid" || true
    info=$(stat_of "$work/info.log"); disc=$(stat_of "$work/disc.log")
  else
    ip netns exec "$B" "$peer" announce --id 9e00aaaa --duration-ms $((secs * 1000)) >/dev/null 2>&1 || true
    grep -q '"id":"9e00aaaa"' "$work/recv.log" && note="genuine announcer found" || note="genuine announcer NOT found"
  fi
  [ -n "$fpid" ] && { wait "$fpid" || true; }
  c1=$(cpu_ticks "$rpid"); t1=$(date +%s.%N)
  local rss cpu
  rss=$(peak_mb "$rpid")
  cpu=$(awk -v a="$c0" -v b="$c1" -v s="$t0" -v e="$t1" -v hz="$tick" 'BEGIN {printf "%.0f%%", (b - a) / hz / (e - s) * 100}')
  case "$name" in
    *websocket*) grep -q '"closedByServer":true' "$work/flood.log" && note="hung up on the flooder" || note="flooder never cut off" ;;
    *prepare*) note=$(grep -o '"accepted":[0-9]*,"rejected":[0-9]*' "$work/flood.log" | tr -d '"' || true) ;;
    *header*) note=$(grep -o '"closedAtOnce":[0-9]*,"openAtEnd":[0-9]*' "$work/flood.log" | tr -d '"' || true) ;;
  esac
  [ "$kind" = receive ] && note="$note log lines: $(wc -l <"$work/recv.log")"
  kill -TERM "$rpid" 2>/dev/null || true; wait "$rpid" 2>/dev/null || true; rpid=
  # The receiver's own account of its event loop: the longest CPU stretch
  # between two turns (what the code held it), and the timer's worst lateness.
  local loop
  loop=$(grep -o '"maxBusyMs":[0-9.e+-]*,"maxLateMs":[0-9.e+-]*' "$work/recv.log" | tail -1 \
    | awk -F'[:,]' '{printf "loop busy max %.0f ms (late %.0f ms)", $2, $4}' || true)
  [ -n "$loop" ] && note="$loop; $note"
  printf '%-34s %6s MB %6s  %-30s %-30s %s\n' "$name" "$rss" "$cpu" "$info" "$disc" "$note"
}

row "none (baseline)" receive none
row "websocket pings never read" receive ws-flood --sockets 6 --seconds "$secs"
row "4 prepares of 300,000 files" receive prepare-flood --files 300000 --count 4
row "4 prepares of 100,000 files" receive prepare-flood --files 100000 --count 4
row "AIR_CLAIM, random ids" receive udp-flood --kind claim --seconds "$secs"
row "garbage datagrams" receive udp-flood --kind garbage --seconds "$secs"
row "2,000 slow headers" receive slow-headers --connections 2000 --interval-ms 2000 --seconds $((secs + 20))
row "ANNOUNCE to a sender, random ids" discover udp-flood --kind announce --seconds "$secs"

# --- Receiver bounds: bodies held at the connection cap, slot starvation,
# and a flood sent from the genuine peer's own address. Each case adds the
# addresses it floods from to B and removes them afterwards.
# FLURBEAM_BENCH_HELD_ADDRESSES=N (8): addresses that hold 32 bodies each.
bounds_addresses=()
bounds_add() { # bounds_add FIRST COUNT: adds 10.77.0.FIRST.. to B, sets bounds_addresses
  bounds_addresses=()
  local i
  for ((i = $1; i < $1 + $2; i++)); do
    ip -n "$B" addr add "10.77.0.$i/24" dev eth0
    bounds_addresses+=("10.77.0.$i")
  done
}
bounds_remove() {
  local a
  for a in "${bounds_addresses[@]}"; do ip -n "$B" addr del "$a/24" dev eth0 2>/dev/null || true; done
  bounds_addresses=()
}
bounds_sum() { # bounds_sum KEY FILES...: the sum of KEY over the result lines
  cat "${@:2}" | grep -o "\"$1\":[0-9]*" | awk -F: '{s += $2} END {print s + 0}'
}
bounds_finish() { # bounds_finish NAME INFO DISCOVER NOTE: stops the receiver, prints the row
  local rss cpu c1 t1 loop
  c1=$(cpu_ticks "$rpid"); t1=$(date +%s.%N)
  rss=$(peak_mb "$rpid")
  cpu=$(awk -v a="$bounds_c0" -v b="$c1" -v s="$bounds_t0" -v e="$t1" -v hz="$tick" 'BEGIN {printf "%.0f%%", (b - a) / hz / (e - s) * 100}')
  kill -TERM "$rpid" 2>/dev/null || true; wait "$rpid" 2>/dev/null || true; rpid=
  loop=$(grep -o '"maxBusyMs":[0-9.e+-]*,"maxLateMs":[0-9.e+-]*' "$work/recv.log" | tail -1 \
    | awk -F'[:,]' '{printf "loop busy max %.0f ms; ", $2}' || true)
  printf '%-34s %6s MB %6s  %-30s %-30s %s\n' "$1" "$rss" "$cpu" "$2" "$3" "$loop$4"
}
bounds_start() { # bounds_start NAME: false when filtered out; else starts a receiver
  [[ -z "${FLURBEAM_BENCH_ONLY:-}" || "$1" =~ $FLURBEAM_BENCH_ONLY ]] || return 1
  start_receiver receive
  bounds_c0=$(cpu_ticks "$rpid"); bounds_t0=$(date +%s.%N)
}

bounds_held_bodies() {
  local n=${FLURBEAM_BENCH_HELD_ADDRESSES:-8}
  local name="held prepare bodies, $n x 32"
  bounds_start "$name" || return 0
  bounds_add 20 "$n"
  local pids=() a
  for a in "${bounds_addresses[@]}"; do
    ip netns exec "$B" "$hostile" held-bodies --to "$IP" --connections 32 --seconds "$secs" --bind "$a" \
      >"$work/held-$a.log" 2>&1 &
    pids+=($!)
  done
  ip netns exec "$B" "$hostile" info --to "$IP" --count "$probes" --interval-ms 250 --timeout-ms 5000 >"$work/info.log" 2>&1 || true
  wait "${pids[@]}" || true
  bounds_finish "$name" "$(stat_of "$work/info.log")" "-" \
    "held to the end $(bounds_sum heldToEnd "$work"/held*.log) of $((n * 32)), refused $(bounds_sum refused "$work"/held*.log)"
  rm -f "$work"/held*.log
  bounds_remove
}

bounds_unread_replies() {
  local n=${FLURBEAM_BENCH_HELD_ADDRESSES:-8}
  local name="replies never read, $n x 32"
  bounds_start "$name" || return 0
  bounds_add 60 "$n"
  local pids=() a
  for a in "${bounds_addresses[@]}"; do
    ip netns exec "$B" "$hostile" unread-replies --to "$IP" --connections 32 --seconds "$secs" --bind "$a" \
      >"$work/unread-$a.log" 2>&1 &
    pids+=($!)
  done
  ip netns exec "$B" "$hostile" info --to "$IP" --count "$probes" --interval-ms 250 --timeout-ms 5000 >"$work/info.log" 2>&1 || true
  wait "${pids[@]}" || true
  local sent
  sent=$(bounds_sum sentBytes "$work"/unread*.log | awk '{printf "%.0f", $1 / 1048576}')
  bounds_finish "$name" "$(stat_of "$work/info.log")" "-" \
    "connected $(bounds_sum connected "$work"/unread*.log) of $((n * 32)), requests sent $sent MB"
  rm -f "$work"/unread*.log
  bounds_remove
}

bounds_slot_starvation() {
  local name="slow headers, 9 x 32 reopened"
  bounds_start "$name" || return 0
  bounds_add 40 9
  local pids=() a
  for a in "${bounds_addresses[@]}"; do
    ip netns exec "$B" "$hostile" slow-headers --to "$IP" --connections 32 --interval-ms 2000 --seconds $((secs + 5)) \
      --reopen --bind "$a" >"$work/slow-$a.log" 2>&1 &
    pids+=($!)
  done
  sleep 3 # the slots fill first
  # The tenth address: B's first one, the normal peer.
  ip netns exec "$B" "$hostile" info --to "$IP" --count "$probes" --interval-ms 250 --timeout-ms 5000 >"$work/info.log" 2>&1 || true
  wait "${pids[@]}" || true
  bounds_finish "$name" "$(stat_of "$work/info.log")" "-" "tenth address asking /info; reopened $(bounds_sum reopened "$work"/slow*.log)"
  rm -f "$work"/slow*.log
}

bounds_spoofed_source() {
  local name="ANNOUNCE flood from the peer's address"
  bounds_start "$name" || return 0
  # The genuine peer asks first; the flood, sent with its address as the
  # source and made-up ids at 1,000 a second, follows 3 s later.
  ip netns exec "$B" "$hostile" discover --to "$IP" --count "$probes" --interval-ms 250 --timeout-ms 1000 >"$work/disc.log" 2>&1 &
  local dpid=$!
  sleep 3
  ip netns exec "$B" "$hostile" udp-flood --kind announce --rate 1000 --seconds $((secs - 3)) --to "$IP" \
    --bind "$FLURBEAM_NETNS_IP_B" >"$work/flood.log" 2>&1 || true
  wait "$dpid" || true
  local missed
  missed=$(grep -c '"answered":false' "$work/disc.log" || true)
  bounds_finish "$name" "-" "$(stat_of "$work/disc.log")" "genuine DISCOVERs unanswered: $missed"
}

# Chunked prepares whose chunk line or trailer never ends, 4 connections
# from the hostile's address: what the receiver holds for bytes that wait
# for a line end, and whether it closes those connections.
bounds_endless_lines() {
  local kind name
  for kind in line trailer; do
    name="4 prepares, endless chunk $kind"
    bounds_start "$name" || continue
    ip netns exec "$B" "$hostile" chunk-flood --to "$IP" --kind "$kind" --connections 4 --seconds "$secs" \
      --bind "$bad" >"$work/lines.log" 2>&1 &
    local fpid=$!
    ip netns exec "$B" "$hostile" info --to "$IP" --count "$probes" --interval-ms 250 --timeout-ms 5000 >"$work/info.log" 2>&1 || true
    wait "$fpid" || true
    bounds_finish "$name" "$(stat_of "$work/info.log")" "-" \
      "closed by the receiver $(bounds_sum closedByReceiver "$work/lines.log") of 4, sent $(grep -o '"sentMiB":[0-9.]*' "$work/lines.log" | cut -d: -f2) MB"
  done
}

# Two prepares of one 1-byte file from each of four addresses, never
# uploaded, then a genuine send from the normal peer's address: whether it
# went through, or what its sender was told.
bounds_idle_prepares() {
  local name="8 idle prepares from 4 addresses"
  bounds_start "$name" || return 0
  bounds_add 80 4
  local a
  for a in "${bounds_addresses[@]}"; do
    ip netns exec "$B" "$hostile" prepare-flood --to "$IP" --files 1 --count 2 --bind "$a" \
      >"$work/idle-$a.log" 2>&1 || true
  done
  head -c $((1 << 20)) /dev/urandom >"$work/genuine.bin"
  ip netns exec "$B" "$peer" send --to "$IP:53318" --timeout-ms 20000 "$work/genuine.bin" \
    >"$work/genuine.log" 2>&1 || true
  local outcome
  if grep '"event":"done"' "$work/genuine.log" | grep -q '"ok":true'; then
    outcome="genuine send succeeded"
  else
    outcome="genuine send FAILED: $(grep -o '"error":"[^"]*"' "$work/genuine.log" | head -1 | cut -d'"' -f4)"
  fi
  bounds_finish "$name" "-" "-" "idle prepares accepted $(bounds_sum accepted "$work"/idle-*.log) of 8; $outcome"
  rm -f "$work"/idle-*.log "$work/genuine.bin" "$work/genuine.log"
  bounds_remove
}

# Two prepares of one 1000-byte file from each of four addresses, each upload
# sending one byte and hanging up, then a genuine send from the normal peer's
# address: whether it went through, and how long it took.
bounds_broken_uploads() {
  local name="8 broken uploads from 4 addresses"
  bounds_start "$name" || return 0
  bounds_add 90 4
  local a i
  for a in "${bounds_addresses[@]}"; do
    for i in 1 2; do
      ip netns exec "$B" "$hostile" upload --to "$IP" --name broken.bin --size 1000 --hang-up-after 1 --bind "$a" \
        >>"$work/broken-$a.log" 2>&1 || true
    done
  done
  local broken
  broken=$(cat "$work"/broken-*.log | grep '"event":"result"' | grep -c '"prepareStatus":200,.*"sent":1,' || true)
  head -c $((1 << 20)) /dev/urandom >"$work/genuine.bin"
  local g0 g1
  g0=$(date +%s.%N)
  ip netns exec "$B" "$peer" send --to "$IP:53318" --timeout-ms 20000 "$work/genuine.bin" \
    >"$work/genuine.log" 2>&1 || true
  g1=$(date +%s.%N)
  local outcome
  if grep '"event":"done"' "$work/genuine.log" | grep -q '"ok":true'; then
    outcome=$(awk -v s="$g0" -v e="$g1" 'BEGIN {printf "genuine send succeeded in %.1f s", e - s}')
  else
    outcome="genuine send FAILED: $(grep -o '"error":"[^"]*"' "$work/genuine.log" | head -1 | cut -d'"' -f4)"
  fi
  bounds_finish "$name" "-" "-" "broken sessions $broken of 8; $outcome"
  rm -f "$work"/broken-*.log "$work/genuine.bin" "$work/genuine.log"
  bounds_remove
}

# Two prepares of one 1 MiB file from each of four addresses whose uploads
# send their head and a byte, then a byte every 5 s (or nothing), held open;
# then a genuine send from the normal peer's address, tried again every 10 s
# as the refusal asks (FLURBEAM_BENCH_HELD_TRIES=N, 12): whether it went
# through, after how many tries and how long from the first.
bounds_held_uploads() {
  local trickle label
  for trickle in 5000 0; do
    [ "$trickle" = 0 ] && label="nothing more" || label="a byte / 5 s"
    local name="8 uploads held open, $label"
    bounds_start "$name" || continue
    bounds_add 100 4
    local list
    list=$(IFS=,; echo "${bounds_addresses[*]}")
    ip netns exec "$B" "$hostile" held-uploads --to "$IP" --bind "$list" --per-address 2 --trickle-ms "$trickle" \
      --seconds 200 >"$work/held-uploads.log" 2>&1 &
    local fpid=$!
    for _ in $(seq 200); do grep -q '"event":"opened"' "$work/held-uploads.log" && break; sleep 0.05; done
    # Held: the uploads the receiver reported a byte of, each its own transfer.
    local held=0
    for _ in $(seq 200); do
      held=$(grep '"event":"progress"' "$work/recv.log" | grep -o '"sessionId":"[^"]*"' | sort -u | wc -l)
      [ "$held" -ge 8 ] && break
      sleep 0.05
    done
    head -c $((1 << 20)) /dev/urandom >"$work/genuine.bin"
    local g0 g1 tries=0 ok=
    g0=$(date +%s.%N)
    while [ $tries -lt "${FLURBEAM_BENCH_HELD_TRIES:-12}" ]; do
      [ $tries -gt 0 ] && sleep 10
      tries=$((tries + 1))
      ip netns exec "$B" "$peer" send --to "$IP:53318" --timeout-ms 20000 "$work/genuine.bin" \
        >"$work/genuine.log" 2>&1 || true
      if grep '"event":"done"' "$work/genuine.log" | grep -q '"ok":true'; then ok=1; break; fi
    done
    g1=$(date +%s.%N)
    kill "$fpid" 2>/dev/null || true; wait "$fpid" 2>/dev/null || true
    local outcome
    if [ -n "$ok" ]; then
      outcome=$(awk -v s="$g0" -v e="$g1" -v t="$tries" 'BEGIN {printf "genuine send succeeded in %.1f s (try %d)", e - s, t}')
    else
      outcome="genuine send FAILED $tries times: $(grep -o '"error":"[^"]*"' "$work/genuine.log" | head -1 | cut -d'"' -f4)"
    fi
    bounds_finish "$name" "-" "-" "held $held of 8; $outcome"
    rm -f "$work/held-uploads.log" "$work/genuine.bin" "$work/genuine.log"
    bounds_remove
  done
}

bounds_held_bodies
bounds_unread_replies
bounds_slot_starvation
bounds_spoofed_source
bounds_endless_lines
bounds_idle_prepares
bounds_broken_uploads
bounds_held_uploads

# ---------------------------------------------------------------------------
# The sending side. One sender (flurbeam-peer in B) against a device that
# answers without end (flurbeam-hostile-receiver at A's address, port 53400),
# then, from the same process, to a genuine receiver (flurbeam-peer receive at
# A's address). Prints the sender's peak RSS, what it still held after the
# failed call, and whether the genuine send (or portal hover) went through.
sender_side() {
  local hrx="$build/bin/flurbeam-hostile-receiver"
  [ -x "$hrx" ] || { echo "build flurbeam-hostile-receiver first" >&2; return 1; }
  head -c $((1 << 20)) /dev/urandom >"$work/send.bin"
  printf '\n%-34s %9s %11s  %s\n' "sender meets" "peak RSS" "held after" "then a genuine peer"
  local name kind mode
  while IFS='|' read -r name kind mode; do
    [[ -z "${FLURBEAM_BENCH_ONLY:-}" || "$name" =~ $FLURBEAM_BENCH_ONLY ]] || continue
    start_receiver receive
    ip netns exec "$A" "$hrx" --bind "$IP" --port 53400 --kind "$kind" --seconds "${FLURBEAM_BENCH_FLOOD_SECONDS:-120}" \
      >"$work/hrx.log" 2>&1 &
    local hpid=$!
    for _ in $(seq 100); do grep -q '"event":"listening"' "$work/hrx.log" && break; sleep 0.05; done
    if [ "$mode" = portal ]; then
      ip netns exec "$B" "$peer" portal --to "$IP:53400" --then "$IP:53318" --duration-ms 3000 >"$work/sender.log" 2>&1 &
    else
      ip netns exec "$B" "$peer" send --to "$IP:53400" --then "$IP:53318" --timeout-ms 20000 "$work/send.bin" \
        >"$work/sender.log" 2>&1 &
    fi
    local spid=$! peak=- p
    while kill -0 "$spid" 2>/dev/null; do
      p=$(peak_mb "$spid" 2>/dev/null) && [ -n "$p" ] && peak=$p
      sleep 0.1
    done
    wait "$spid" 2>/dev/null || true
    kill "$hpid" 2>/dev/null || true; wait "$hpid" 2>/dev/null || true
    local held next
    if [ "$mode" = portal ]; then
      held=$(grep '"event":"result"' "$work/sender.log" | head -1 | grep -o '"rssMiB":[0-9.]*' | cut -d: -f2)
      next=$(grep '"event":"result"' "$work/sender.log" | sed -n 2p | grep -q '"openAtEnd":true' \
        && echo "portal open, frames sent" || echo "portal NOT served")
      grep '"event":"result"' "$work/sender.log" | head -1 | grep -q '"openAtEnd":false' \
        && next="flooder closed; $next" || next="flooder kept open; $next"
    else
      held=$(grep '"event":"done"' "$work/sender.log" | head -1 | grep -o '"rssMiB":[0-9.]*' | cut -d: -f2)
      next=$(grep '"event":"done"' "$work/sender.log" | sed -n 2p | grep -q '"ok":true' \
        && echo "send succeeded" || echo "send FAILED")
    fi
    kill -TERM "$rpid" 2>/dev/null || true; wait "$rpid" 2>/dev/null || true; rpid=
    printf '%-34s %6s MB %8.0f MB  %s\n' "$name" "$peak" "${held:-0}" "$next"
  done <<'ROWS'
endless /info and prepare body|body|send
endless chunked replies|chunked|send
100 GB Content-Length|length|send
endless reply headers|headers|send
endless chunk line in a reply|chunk-line|send
endless trailer in a reply|trailer|send
portal: message that never ends|ws-fragments|portal
portal: pings, pongs never read|ws-pings|portal
portal: small-frame flood|ws-frames|portal
portal: one 64 MiB frame|ws-huge|portal
ROWS
}

# The real program under the same portal floods (bench/hostile_portal_bench,
# on an Xvfb of its own, in this pair): its frame rate before, during and
# after a hover over the flooding device's dock segment, then a drop on a
# genuine device. FLURBEAM_BENCH_APP_SECONDS=N (8) per phase.
app_portal() {
  local bench="$build/bench/hostile_portal_bench"
  [ -x "$bench" ] || { echo "build hostile_portal_bench for the real program's frame rate" >&2; return 0; }
  command -v Xvfb >/dev/null || { echo "no Xvfb: the real program's frame rate is left out" >&2; return 0; }
  FLURBEAM_BIN_DIR="$build/bin" FLURBEAM_SOURCE_DIR="$root" "$bench" "${FLURBEAM_BENCH_APP_SECONDS:-8}" || true
}

sender_side
app_portal
