#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, then fetches
# the npm assets into the build tree. Safe to run again: it skips what is there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build_dir="${1:-$root/build}"

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo_cmd=(sudo); else
    echo "setup: not root and no sudo; install the packages in scripts/packages.txt by hand" >&2
  fi
fi

# apt-get update fails at once while another apt (apt-daily, unattended-upgrades
# on a fresh machine) holds the lists lock; DPkg::Lock::Timeout covers only dpkg's.
wait_dpkg_lock() {
  "$here/wait_locks.sh" /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock \
    /var/cache/apt/archives/lock
}

mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/packages.txt")
# npm comes with the machine's Node.js where there is one; Debian's would conflict with it.
command -v npm >/dev/null 2>&1 || wanted+=(nodejs npm)
missing=()
for p in "${wanted[@]}"; do
  st=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$st" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  wait_dpkg_lock
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
  wait_dpkg_lock
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

"$here/fetch_assets.sh" "$build_dir/assets"
