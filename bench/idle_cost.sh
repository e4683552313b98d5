#!/usr/bin/env bash
# What the program costs while nobody touches it, against a baseline window of
# the same size (bench/IdleBaseline.qml: one pulsing dot, one line of text),
# all in one run on Xvfb (Mesa's software renderer), the program inside a
# network namespace of its own. Needs root.
#
#   bench/idle_cost.sh [BUILD...]     (default: the build folder beside bench/)
#
# Each round starts, for every BUILD, the program
#   ready   home screen, nothing selected, nothing touched
#   busy    send mode (two files given at start): the radar, the selection and
#           20 stand-in devices (flurbeam-peer announcers in a second namespace)
#   hidden  started with --autostart under a tray host (trayer): no window
# and the baseline, each on an Xvfb of its own, waits IDLE_SETTLE seconds
# (default 15: the send mode takes a while to settle) and then measures IDLE_SECONDS (default 30): the CPU of the
# whole process and of its GUI thread as a share of one core, and the RSS at
# the end. IDLE_ROUNDS rounds (default 3); the summary gives the median and the
# spread (lowest..highest) of each figure, and each ratio to the baseline of
# the same round. Several BUILDs (before and after a change) are measured
# turn about in the same rounds. IDLE_CASES picks cases (default
# "baseline ready busy hidden"); IDLE_SHOTS=DIR saves what each case showed at
# the end of its measurement there; IDLE_DEBUG=1 prints each program's log.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ "${IDLE_COST_INSIDE:-}" != 1 ]; then
  # Namespace A runs the program, B the stand-in devices; both are removed afterwards.
  exec "$here/../scripts/netns.sh" run --pair -- env IDLE_COST_INSIDE=1 bash "$0" "$@"
fi

builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=("$here/../build")
for i in "${!builds[@]}"; do
  builds[$i]="$(cd "${builds[$i]}" && pwd)"
  [ -x "${builds[$i]}/bin/flurbeam" ] || { echo "idle_cost: no ${builds[$i]}/bin/flurbeam" >&2; exit 1; }
done
first="${builds[0]}"
baseline="$first/bench/idle_baseline"
peer="$first/bin/flurbeam-peer"
for p in "$baseline" "$peer"; do
  [ -x "$p" ] || { echo "idle_cost: build $(basename "$p") first" >&2; exit 1; }
done
for p in Xvfb trayer; do
  command -v "$p" >/dev/null || { echo "idle_cost: $p is not installed" >&2; exit 1; }
done

settle=${IDLE_SETTLE:-15}
seconds=${IDLE_SECONDS:-30}
rounds=${IDLE_ROUNDS:-3}
cases=(${IDLE_CASES:-baseline ready busy hidden})
netns="$here/../scripts/netns.sh"
hz=$(getconf CLK_TCK)
work=$(mktemp -d /tmp/idle_cost.XXXXXX)
results="$work/results"
: >"$results"
pids=()

cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  sleep 0.3
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The stand-in devices of the busy case: receivers announcing themselves, one
# process each, there only while that case runs.
announcers=()
start_announcers() {
  local n
  for n in $(seq -w 1 20); do
    "$netns" exec "$FLURBEAM_NETNS_B" "$peer" announce --id "standin$n" --name "Stand-in $n" \
      >/dev/null 2>&1 &
    announcers+=($!)
    pids+=($!)
  done
  sleep 1
}
stop_announcers() {
  local p
  for p in "${announcers[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${announcers[@]}"; do wait "$p" 2>/dev/null || true; done
  announcers=()
}

# start_x: starts an Xvfb, sets $display and $xpid
start_x() {
  local fd="$work/display.$RANDOM"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fd" >/dev/null 2>&1 &
  xpid=$!
  pids+=("$xpid")
  local i
  for i in $(seq 100); do
    [ -s "$fd" ] && break
    sleep 0.05
  done
  display=":$(head -n1 "$fd")"
}

# ticks PID: "process gui" CPU ticks so far (the process's own count keeps
# the time of threads that have ended)
ticks() {
  local all gui
  all=$(sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13}')
  gui=$(sed 's/^.*) //' "/proc/$1/task/$1/stat" | awk '{print $12 + $13}')
  echo "$all $gui"
}

# threads PID: "name ticks" per thread, digits dropped from the names
threads() {
  local t
  for t in /proc/"$1"/task/*; do
    { read -r name <"$t/comm"; sed 's/^.*) //' "$t/stat" | awk -v n="${name//[0-9]/}" '{print n, $12 + $13}'; } 2>/dev/null || true
  done
}

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# measure BUILD CASE ROUND
measure() {
  local build=$1 case=$2 round=$3 home="$work/home.$RANDOM" app tray=
  mkdir -p "$home/.config" "$home/run" "$home/files"
  chmod 700 "$home/run"
  start_x
  local env=(env -u QT_QPA_PLATFORM DISPLAY="$display" HOME="$home" XDG_CONFIG_HOME="$home/.config"
    XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run")
  case "$case" in
    baseline)
      "${env[@]}" "$baseline" "$here/IdleBaseline.qml" >"$home/log" 2>&1 &
      app=$! ;;
    ready)
      "${env[@]}" LD_LIBRARY_PATH="$build/bin" "$netns" exec "$FLURBEAM_NETNS_A" "$build/bin/flurbeam" >"$home/log" 2>&1 &
      app=$! ;;
    busy)
      start_announcers
      head -c 300000 /dev/urandom >"$home/files/holiday.jpg"
      head -c 2048 /dev/zero >"$home/files/notes.pdf"
      "${env[@]}" LD_LIBRARY_PATH="$build/bin" "$netns" exec "$FLURBEAM_NETNS_A" "$build/bin/flurbeam" \
        "$home/files/holiday.jpg" "$home/files/notes.pdf" >"$home/log" 2>&1 &
      app=$! ;;
    hidden)
      DISPLAY="$display" trayer --edge top --widthtype pixel --width 120 >/dev/null 2>&1 &
      tray=$!
      pids+=("$tray")
      sleep 1
      "${env[@]}" LD_LIBRARY_PATH="$build/bin" "$netns" exec "$FLURBEAM_NETNS_A" "$build/bin/flurbeam" --autostart >"$home/log" 2>&1 &
      app=$! ;;
  esac
  pids+=("$app")
  sleep "$settle"
  if ! kill -0 "$app" 2>/dev/null; then
    echo "idle_cost: $case ($build) ended early:" >&2
    tail -n 20 "$home/log" >&2
    exit 1
  fi
  local before after t0 t1
  threads "$app" | sort >"$work/threads.before"
  before=$(ticks "$app")
  t0=$(date +%s.%N)
  sleep "$seconds"
  after=$(ticks "$app")
  t1=$(date +%s.%N)
  threads "$app" | sort >"$work/threads.after"
  local rss
  rss=$(rss_kib "$app")
  if [ -n "${IDLE_SHOTS:-}" ]; then
    mkdir -p "$IDLE_SHOTS"
    DISPLAY="$display" QT_QPA_PLATFORM=xcb "$baseline" --shot \
      "$IDLE_SHOTS/$case-$(basename "$(dirname "$build")")-$(basename "$build")-$round.png" >/dev/null 2>&1 || true
  fi
  # The busiest threads over the measurement, by name (llvmpipe-0..7 as one).
  local top
  top=$(join -a2 -e0 -o '0,1.2,2.2' <(awk '{s[$1]+=$2} END {for (n in s) print n, s[n]}' "$work/threads.before" | sort) \
    <(awk '{s[$1]+=$2; c[$1]++} END {for (n in s) print n, s[n], c[n]}' "$work/threads.after" | sort) 2>/dev/null |
    awk -v hz="$hz" -v w="$(echo "$t1 - $t0" | bc -l)" '{printf "%s %.1f\n", $1, 100 * ($3 - $2) / hz / w}' |
    sort -k2 -rn | head -n 4 | awk '{printf "%s%s %s%%", (NR > 1 ? ", " : ""), $1, $2}')
  echo "$before $after $t0 $t1 $rss" | awk -v hz="$hz" -v c="$case" -v r="$round" -v build="$build" \
    '{w = $6 - $5; printf "%s %s %d %.2f %.2f %.1f\n", build, c, r, 100 * ($3 - $1) / hz / w, 100 * ($4 - $2) / hz / w, $7 / 1024}' \
    >>"$results"
  tail -n1 "$results" | awk -v top="$top" '{printf "round %d  %-8s %-40s CPU %7.2f %%  GUI thread %6.2f %%  RSS %6.1f MiB  (%s)\n", $3, $2, $1, $4, $5, $6, top}'
  [ -z "${IDLE_DEBUG:-}" ] || sed "s/^/  $case: /" "$home/log"
  kill "$app" 2>/dev/null || true
  [ -z "$tray" ] || kill "$tray" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  [ "$case" != busy ] || stop_announcers
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
  rm -rf "$home"
}

echo "idle_cost: settle ${settle} s, measure ${seconds} s, ${rounds} rounds, builds: ${builds[*]}"
echo "CPU is % of one core over the measurement; GUI thread is the main thread alone."
for round in $(seq "$rounds"); do
  for c in "${cases[@]}"; do
    if [ "$c" = baseline ]; then
      measure "$first" baseline "$round"
      continue
    fi
    for b in "${builds[@]}"; do measure "$b" "$c" "$round"; done
  done
done

echo
echo "summary: median (lowest..highest) over ${rounds} rounds; x = ratio to the baseline of the same round"
awk '
  $2 == "baseline" { bcpu[$3] = $4; brss[$3] = $6 }
  { key = $1 SUBSEP $2; n[key]++; cpu[key, n[key]] = $4; gui[key, n[key]] = $5; rss[key, n[key]] = $6; rd[key, n[key]] = $3
    if (!(key in seen)) { seen[key] = 1; order[++k] = key } }
  function sortv(a, m,   i, j, t) { for (i = 2; i <= m; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t } }
  function stat(a, m,   s) { sortv(a, m); return sprintf("%.2f (%.2f..%.2f)", a[int((m + 1) / 2)], a[1], a[m]) }
  END {
    for (o = 1; o <= k; o++) {
      key = order[o]; split(key, p, SUBSEP); m = n[key]
      delete a; for (i = 1; i <= m; i++) a[i] = cpu[key, i]; sc = stat(a, m)
      delete a; for (i = 1; i <= m; i++) a[i] = gui[key, i]; sg = stat(a, m)
      delete a; for (i = 1; i <= m; i++) a[i] = rss[key, i]; sr = stat(a, m)
      delete a; for (i = 1; i <= m; i++) a[i] = (bcpu[rd[key, i]] > 0 ? cpu[key, i] / bcpu[rd[key, i]] : 0); sx = stat(a, m)
      delete a; for (i = 1; i <= m; i++) a[i] = (brss[rd[key, i]] > 0 ? rss[key, i] / brss[rd[key, i]] : 0); sy = stat(a, m)
      printf "%-8s %s\n  CPU %% of one core %s   x baseline %s\n  GUI thread %% %s   RSS MiB %s   RSS x baseline %s\n",
        p[2], p[1], sc, sx, sg, sr, sy
    }
  }' "$results"
echo "targets: ready <= 2.0x, busy <= 3.0x, GUI thread at rest (ready) <= 15 %, hidden <= 0.5 % absolute, RSS at rest <= 1.5x"
