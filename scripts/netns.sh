#!/usr/bin/env bash
# Network namespaces for tests: whatever starts discovery or the subnet sweep
# runs inside one of these, so that its broadcasts never reach the machine's
# own network. Needs root (iproute2).
#
#   netns.sh check                      exit 0 when namespaces can be made here, else 77 with the reason
#   netns.sh create [--pair|--apart] [--owner PID]
#                                       make one namespace (a dummy eth0 with 10.77.0.1/24) or two joined
#                                       by a veth pair (eth0 10.77.0.1/24 and eth0 10.77.0.2/24), or with
#                                       --apart two that have nothing but loopback; prints
#                                       the names, one a line (a single namespace may need a second, idle
#                                       one behind it: use the first, delete all). PID (default: the
#                                       caller) owns them for gc.
#   netns.sh link NS_A IP_A NS_B IP_B   join two namespaces made here by a veth pair (IPs with /prefix,
#                                       e.g. 10.78.0.2/24), the interface named wlan0 on both sides
#   netns.sh unlink NS                  remove that pair again (given either side)
#   netns.sh exec NS CMD [ARGS...]      run CMD inside NS
#   netns.sh delete NS...               end what still runs inside and remove the namespaces
#   netns.sh run [--pair|--apart] -- CMD [ARGS...]
#                                       create, run CMD with FLURBEAM_NETNS_A / FLURBEAM_NETNS_B and
#                                       FLURBEAM_NETNS_IP_A / FLURBEAM_NETNS_IP_B (not with --apart) set, then remove them,
#                                       also when CMD fails or the script is interrupted; exits with CMD's code
#   netns.sh gc                         remove namespaces left by runs whose owner has died
#
# Names are "fbns-<owner pid>-<random>-a|b", so parallel runs never collide.
set -euo pipefail

readonly PREFIX=fbns
readonly IP_A=10.77.0.1
readonly IP_B=10.77.0.2

die() { echo "netns: $*" >&2; exit 1; }
skip() { echo "netns: skipped: $*" >&2; exit 77; }

check() {
  [ "$(id -u)" = 0 ] || skip "network namespaces need root (run the tests as root)"
  command -v ip >/dev/null 2>&1 || skip "the ip command (iproute2) is not installed"
  local probe="$PREFIX-probe-$$-$RANDOM"
  ip netns add "$probe" 2>/dev/null || skip "cannot create a network namespace here (no CAP_SYS_ADMIN?)"
  ip netns del "$probe" 2>/dev/null || true
}

delete_ns() {
  local ns pids
  for ns in "$@"; do
    ip netns list 2>/dev/null | awk '{print $1}' | grep -qxF "$ns" || continue
    # Only processes started inside this namespace, which this script made.
    pids=$(ip netns pids "$ns" 2>/dev/null || true)
    if [ -n "$pids" ]; then
      kill $pids 2>/dev/null || true
      sleep 0.2
      pids=$(ip netns pids "$ns" 2>/dev/null || true)
      [ -z "$pids" ] || kill -9 $pids 2>/dev/null || true
    fi
    ip netns del "$ns" 2>/dev/null || true
  done
}

gc() {
  local ns owner
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E "^$PREFIX-[0-9]+-" || true); do
    owner=${ns#"$PREFIX-"}; owner=${owner%%-*}
    kill -0 "$owner" 2>/dev/null || delete_ns "$ns"
  done
}

# create PAIR OWNER: prints the names
create() {
  local pair=$1 owner=$2
  local base="$PREFIX-$owner-$(head -c4 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  local a="$base-a" b="$base-b"
  gc
  ip netns add "$a"
  if [ "$pair" = apart ]; then
    ip netns add "$b" || { delete_ns "$a"; die "cannot make the second namespace"; }
    ip -n "$a" link set lo up
    ip -n "$b" link set lo up
    echo "$a"
    echo "$b"
    return 0
  fi
  if [ "$pair" = 1 ]; then
    if ! ip netns add "$b" ||
       ! ip link add eth0 netns "$a" type veth peer name eth0 netns "$b"; then
      delete_ns "$a" "$b"; die "cannot make the veth pair"
    fi
    ip -n "$b" link set lo up
    ip -n "$b" addr add "$IP_B/24" brd + dev eth0
    ip -n "$b" link set eth0 up
  else
    # A LAN interface that leads nowhere: sends succeed and reach nobody.
    if ! ip -n "$a" link add eth0 type dummy 2>/dev/null; then
      # Without the dummy driver, a veth pair whose other end is in a namespace nobody uses.
      ip netns add "$b"
      ip link add eth0 netns "$a" type veth peer name eth0 netns "$b" || { delete_ns "$a" "$b"; die "cannot make an interface"; }
      ip -n "$b" link set eth0 up
    fi
  fi
  ip -n "$a" link set lo up
  ip -n "$a" addr add "$IP_A/24" brd + dev eth0
  ip -n "$a" link set eth0 up
  # veth carriers come up a moment later; wait, so that the first datagram is not lost.
  local n
  for n in $(seq 50); do
    ip -n "$a" -o link show eth0 | grep -qE 'state (UP|UNKNOWN)' && break
    sleep 0.05
  done
  echo "$a"
  ip netns list | awk '{print $1}' | grep -qxF "$b" && echo "$b"
  return 0
}

# link NS_A IP_A NS_B IP_B: a veth pair between two namespaces of this script
link() {
  local a=$1 ipa=$2 b=$3 ipb=$4 ns n
  for ns in "$a" "$b"; do
    case "$ns" in "$PREFIX"-*) ;; *) die "link: $ns was not made by this script" ;; esac
  done
  ip link add wlan0 netns "$a" type veth peer name wlan0 netns "$b" || die "cannot make the veth pair"
  ip -n "$a" addr add "$ipa" brd + dev wlan0
  ip -n "$b" addr add "$ipb" brd + dev wlan0
  ip -n "$a" link set wlan0 up
  ip -n "$b" link set wlan0 up
  for n in $(seq 50); do
    ip -n "$a" -o link show wlan0 | grep -qE 'state (UP|UNKNOWN)' &&
      ip -n "$b" -o link show wlan0 | grep -qE 'state (UP|UNKNOWN)' && break
    sleep 0.05
  done
}

cmd=${1:-}; [ $# -gt 0 ] && shift
case "$cmd" in
  check)
    check ;;
  create)
    pair=0; owner=$PPID
    while [ $# -gt 0 ]; do
      case "$1" in
        --pair) pair=1 ;;
        --apart) pair=apart ;;
        --owner) owner=$2; shift ;;
        *) die "create: unknown option $1" ;;
      esac
      shift
    done
    check
    create "$pair" "$owner" ;;
  exec)
    [ $# -ge 2 ] || die "usage: netns.sh exec NS CMD [ARGS...]"
    ns=$1; shift
    exec ip netns exec "$ns" "$@" ;;
  delete)
    delete_ns "$@" ;;
  link)
    [ $# -eq 4 ] || die "usage: netns.sh link NS_A IP_A NS_B IP_B"
    link "$@" ;;
  unlink)
    [ $# -eq 1 ] || die "usage: netns.sh unlink NS"
    case "$1" in "$PREFIX"-*) ;; *) die "unlink: $1 was not made by this script" ;; esac
    ip -n "$1" link del wlan0 2>/dev/null || true ;;
  gc)
    gc ;;
  run)
    pair=0
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
      case "$1" in
        --pair) pair=1 ;;
        --apart) pair=apart ;;
        *) die "run: unknown option $1" ;;
      esac
      shift
    done
    [ "${1:-}" = -- ] && shift
    [ $# -ge 1 ] || die "usage: netns.sh run [--pair] -- CMD [ARGS...]"
    check
    names=()
    child=
    cleanup() {
      [ -n "$child" ] && kill "$child" 2>/dev/null || true
      [ ${#names[@]} -gt 0 ] && delete_ns "${names[@]}"
      return 0
    }
    trap cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    mapfile -t names < <(create "$pair" $$)
    [ ${#names[@]} -ge 1 ] || die "no namespace made"
    export FLURBEAM_NETNS_A=${names[0]}
    if [ "$pair" = apart ]; then
      export FLURBEAM_NETNS_B=${names[1]}
    else
      export FLURBEAM_NETNS_IP_A=$IP_A
      if [ "$pair" = 1 ]; then export FLURBEAM_NETNS_B=${names[1]} FLURBEAM_NETNS_IP_B=$IP_B; fi
    fi
    # In the background, so that a signal reaches the trap at once.
    "$@" &
    child=$!
    set +e
    wait "$child"
    rc=$?
    set -e
    child=
    exit "$rc" ;;
  *)
    sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2 ;;
esac
