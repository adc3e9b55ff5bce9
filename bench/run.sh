#!/usr/bin/env bash
# Runs every benchmark program in a build directory: ./bench/run.sh <build-dir> [benchmark flags]
# A benchmark program is any executable below <build-dir>/bench (CMake's own files aside).
set -uo pipefail
build=${1:?usage: $0 <build-dir> [benchmark flags]}
shift
status=0
found=0
while IFS= read -r -d '' program; do
  found=1
  echo "== ${program#"$build"/}"
  "$program" "$@" || { echo "!! ${program} failed"; status=1; }
done < <(find "$build/bench" -type f -perm -u+x -not -path '*/CMakeFiles/*' -print0 2>/dev/null | sort -z)
if [ "$found" = 0 ]; then
  echo "no benchmark programs found under $build/bench" >&2
  exit 1
fi
exit $status
