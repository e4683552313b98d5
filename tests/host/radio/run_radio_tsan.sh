#!/usr/bin/env bash
# Builds the threaded radio and camera tests with ThreadSanitizer in a tree of their own
# and runs them. Usage: run_radio_tsan.sh SOURCE_DIR BUILD_DIR [ASSETS_DIR]
set -euo pipefail
src="$1"
out="$2"
assets="${3:-}"
tests=(test_platform_task_queue test_direct_link_manager test_direct_p2p_bridge test_windows_air_gesture_backend)
cmake -S "$src" -B "$out" -G Ninja -DFLURBEAM_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  ${assets:+"-DFLURBEAM_ASSETS_DIR=$assets"} >/dev/null
cmake --build "$out" -j3 --target "${tests[@]}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$src/tests/host/radio/radio_tsan.supp"
export QT_QPA_PLATFORM=offscreen
for t in "${tests[@]}"; do
  echo "== $t under ThreadSanitizer"
  "$out/tests/$t"
done
