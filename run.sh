#!/usr/bin/env bash
# Installs what is missing, builds, and starts Flurbeam. Arguments are passed
# on (for example --autostart, or files to send).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${FLURBEAM_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh" "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target flurbeam app
exec "$build/bin/flurbeam" "$@"
