#!/usr/bin/env bash
# Waits until no process holds a lock on any of FILE... (apt and dpkg take
# fcntl locks on theirs), for at most FLURBEAM_LOCK_WAIT_S seconds (600).
# Reads /proc/locks, so it needs no fuser (psmisc is not on a fresh machine).
set -euo pipefail
limit=${FLURBEAM_LOCK_WAIT_S:-600}

held() {
  local f ino
  for f in "$@"; do
    [ -e "$f" ] || continue
    ino=$(stat -L -c %i "$f")
    # Field 6 is MAJOR:MINOR:INODE of the locked file.
    awk -v ino="$ino" '{ for (i = 1; i <= NF; i++) if ($i ~ /^[0-9a-f]+:[0-9a-f]+:[0-9]+$/) { n = split($i, p, ":"); if (p[n] == ino) found = 1 } } END { exit !found }' /proc/locks && return 0
  done
  return 1
}

start=$SECONDS
said=0
while held "$@"; do
  [ $said = 1 ] || { echo "setup: waiting for the package manager's lock..."; said=1; }
  if [ $((SECONDS - start)) -ge "$limit" ]; then
    echo "setup: a package manager lock is still held after ${limit} s" >&2
    exit 1
  fi
  sleep 1
done
