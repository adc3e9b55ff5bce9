#!/usr/bin/env bash
# Fuzzes each libFuzzer program of a fuzz build for a set time.
#   scripts/fuzz.sh <build dir> [seconds per target] [target names...]
# Seeds: tests/fuzz/corpus/<name> (read only). New inputs go to <build>/fuzz-corpus/<name> and
# stay there between runs; with FUZZ_MERGE=1 those that add coverage are merged into the checked-in
# corpus. Crashes, leaks and time-outs go to tests/fuzz/findings/<name>/. Prints the executions of
# each target and answers non-zero when any target found something.
set -uo pipefail

build=${1:?usage: fuzz.sh <build dir> [seconds] [targets...]}
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
root=$(cd "$(dirname "$0")/.." && pwd)
seeds=$root/tests/fuzz/corpus

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seed in "$seeds"/*/; do targets+=("$(basename "$seed")"); done
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

status=0
summary=()
for name in "${targets[@]}"; do
  program=$build/tests/fuzz/${name}_fuzz
  if [ ! -x "$program" ]; then
    echo "no fuzz program $program" >&2
    status=1
    continue
  fi
  work=$build/fuzz-corpus/$name
  findings=$root/tests/fuzz/findings/$name
  mkdir -p "$work" "$findings"
  log=$build/fuzz-$name.log
  echo "== $name: $seconds s"
  "$program" "$work" "$seeds/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1
  rc=$?
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' | tail -1)
  [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  found=$(find "$findings" -type f | wc -l)
  summary+=("$(printf '%-16s %12s executions  exit %d  findings %d' "$name" "${runs:-?}" "$rc" "$found")")
  if [ "$rc" -ne 0 ]; then
    status=1
    grep -E 'ERROR|check failed|SUMMARY' "$log" | head -5
  fi
  if [ "${FUZZ_MERGE:-0}" = 1 ]; then
    "$program" -merge=1 "$seeds/$name" "$work" >>"$log" 2>&1
  fi
  rmdir "$findings" 2>/dev/null
done
printf '%s\n' "${summary[@]}"
exit $status
