#!/bin/sh
# Builds the libFuzzer harnesses (fuzz/, clang++ with ASan and UBSan) and
# runs each for a bounded time, one per core at a time (each harness is
# single-threaded, so each still has a core of its own). Prints the executions of
# every entry point and fails when any harness crashes, times out, leaks or
# runs out of memory; the input that did it is kept as
# BUILD/artifacts/<fuzzer>-crash-... and can be replayed with
#   BUILD/<fuzzer> FILE
#
# Usage: tools/fuzz.sh [SECONDS] [FUZZER...]   (default 60 s, every fuzzer)
# Environment: COMPPERM_FUZZ_BUILD (default build-fuzz), COMPPERM_FUZZ_JOBS
# (fuzzers run at the same time, default the number of cores, at most 8), CXX (default
# clang++).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
[ $# -gt 0 ] && shift
build=${COMPPERM_FUZZ_BUILD:-build-fuzz}
# At most 8 at a time: each may hold up to its 2 GB limit.
cores=$(nproc 2>/dev/null || echo 1)
jobs=${COMPPERM_FUZZ_JOBS:-$((cores < 8 ? cores : 8))}

CXX=${CXX:-clang++} cmake -S fuzz -B "$build" >/dev/null || exit 1
cmake --build "$build" -j 8 >/dev/null || { cmake --build "$build" 2>&1 | tail -30; exit 1; }

if [ $# -gt 0 ]; then fuzzers="$*"; else fuzzers=$(cat "$build/fuzzers.txt"); fi
[ -n "$fuzzers" ] || { echo "no fuzzers built"; exit 1; }
mkdir -p "$build/artifacts" "$build/logs"

# Allocation requests beyond what the machine has come back as null (the
# library must survive them) instead of ending the run.
export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_one() {
  f=$1
  entry=${f#fuzz_}
  work="$build/corpus/$entry"
  mkdir -p "$work"
  seeds="fuzz/corpus/$entry"
  [ -d "$seeds" ] || seeds=""
  # shellcheck disable=SC2086
  "$build/$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$f-" \
    "$work" $seeds >"$build/logs/$f.log" 2>&1
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$f.log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$build/logs/$f.log" | tail -1)
  if [ "$rc" -eq 0 ]; then verdict=ok; else verdict="FAILED (exit $rc)"; fi
  printf '%-22s %10s executions %8s/s  %s\n' "$entry" "${execs:-?}" "${rate:-?}" "$verdict" \
    >"$build/logs/$f.line"
  return "$rc"
}

echo "fuzzing $seconds s per entry point on $(nproc) cores, $jobs at a time"
running=0
for f in $fuzzers; do
  run_one "$f" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait; running=0; fi
done
wait

failed=0
for f in $fuzzers; do
  cat "$build/logs/$f.line"
  if ! grep -q ' ok$' "$build/logs/$f.line"; then
    failed=$((failed + 1))
    grep -E 'ERROR|harness check failed|runtime error|SUMMARY|Test unit written' \
      "$build/logs/$f.log" | head -8
  fi
done
[ "$failed" -eq 0 ] || { echo "$failed fuzzer(s) failed; logs in $build/logs"; exit 1; }
echo "all fuzzers ran clean"
