#!/usr/bin/env bash
# The app's cold start, idle CPU with warm discovery and the transfer state's
# memory, under Xvfb inside a network namespace of its own (warm discovery
# broadcasts, so it never runs outside one). Needs root.
#   bench/app_state_bench.sh [BUILD_DIR] [MODE ARGS...]   (MODE: all, start, idle, incoming)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
shift || true
netns="$here/../scripts/netns.sh"
# "run" only makes the namespace; the bench itself is started inside it.
[ $# -gt 0 ] || set -- all
exec "$netns" run -- bash -c '"$0" exec "$FLURBEAM_NETNS_A" xvfb-run -a -s "-screen 0 1280x800x24" "$@"' \
  "$netns" "$build/bench/bench_app_state" "$@"
