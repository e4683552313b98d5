#!/usr/bin/env bash
# Fails when a C++ source of the repo is not formatted by the root
# .clang-format. Usage: check_format.sh [SOURCE_DIR]. Fix with
#   clang-format -i $(git ls-files '*.cpp' '*.h')
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.hpp' '*.cc')
else
  mapfile -t files < <(find app host engine tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "check_format: no C++ sources under $root" >&2; exit 1; }
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done
if clang-format --dry-run -Werror "${existing[@]}"; then
  echo "check_format: ${#existing[@]} files formatted"
else
  echo "check_format: run clang-format -i on the files above" >&2
  exit 1
fi
