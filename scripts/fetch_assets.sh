#!/usr/bin/env bash
# Fetches the pinned npm assets listed in assets.txt into DEST and checks each
# by sha256. A file already there with the right digest is kept as it is.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dest="${1:?usage: fetch_assets.sh DEST}"
manifest="${2:-$here/assets.txt}"
mkdir -p "$dest"
cache="$dest/.packages"
mkdir -p "$cache"

unpack() { # package@version -> folder holding the unpacked package
  local spec="$1" key dir tgz
  key=$(printf '%s' "$spec" | tr '/@' '__')
  dir="$cache/$key"
  if [ ! -f "$dir/.done" ]; then
    rm -rf "$dir" "$cache/$key.tmp"; mkdir -p "$cache/$key.tmp"
    tgz=$(cd "$cache/$key.tmp" && npm pack --silent "$spec" 2>/dev/null | tail -n 1)
    [ -n "$tgz" ] && [ -f "$cache/$key.tmp/$tgz" ] || { echo "assets: npm pack $spec failed" >&2; return 1; }
    mkdir -p "$dir"
    # set -e does not act inside a function called before ||: check each step.
    tar -xzf "$cache/$key.tmp/$tgz" -C "$dir" --strip-components=1 ||
      { echo "assets: cannot unpack $spec" >&2; rm -rf "$dir"; return 1; }
    rm -rf "$cache/$key.tmp"
    touch "$dir/.done"
  fi
  printf '%s\n' "$dir"
}

status=0
while read -r out spec inpkg sum first end; do
  case "$out" in ''|'#'*) continue ;; esac
  target="$dest/$out"
  if [ -f "$target" ] && [ "$(sha256sum "$target" | cut -d' ' -f1)" = "$sum" ]; then continue; fi
  dir=$(unpack "$spec") || { status=1; continue; }
  src="$dir/$inpkg"
  [ -f "$src" ] || { echo "assets: $spec has no $inpkg" >&2; status=1; continue; }
  mkdir -p "$(dirname "$target")"
  tmp="$target.part"
  if [ -n "${first:-}" ]; then
    dd if="$src" of="$tmp" bs=1M iflag=skip_bytes,count_bytes skip="$first" count=$((end - first)) status=none
  else
    cp "$src" "$tmp"
  fi
  got=$(sha256sum "$tmp" | cut -d' ' -f1)
  if [ "$got" != "$sum" ]; then
    echo "assets: $out from $spec has sha256 $got, expected $sum" >&2
    rm -f "$tmp"; status=1; continue
  fi
  mv "$tmp" "$target"
  echo "assets: $out"
done <"$manifest"
exit $status
