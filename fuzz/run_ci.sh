#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each of them for a bounded
# time, with a memory limit and a per-input timeout. First every input in
# fuzz/regressions/<target>/ (inputs that once broke the library) is
# replayed; then the target fuzzes from its seed corpus in a scratch copy,
# so the checkout is never written.
#
#   FUZZ_SECONDS   time limit per target (default 120)
#   FUZZ_JOBS      targets run at once (default 4)
#   FUZZ_BUILD     build directory (default build-fuzz)
#   FUZZ_TARGETS   the targets to run (default: all)
#   FUZZ_RUNS      inputs tried per target (default 20000)
#   FUZZ_SEED      the mutation seed (default 1; 0 lets libFuzzer pick one)
#
# With a fixed seed and a fixed number of runs, a target tries the same
# inputs on every run, so CI passes or fails on the code alone, never on
# the luck of the draw; the time limit only cuts a slow machine short.
# Fuzzing for new faults is done by hand with FUZZ_SEED=0 and a long time.
#
# Exits non-zero when a target finds a crash, leak, timeout or
# out-of-memory; the input and log are kept under $FUZZ_BUILD/fuzz-out/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-120}
runs=${FUZZ_RUNS:-20000}
seed=${FUZZ_SEED:-1}
jobs=${FUZZ_JOBS:-4}
build=${FUZZ_BUILD:-build-fuzz}
targets=${FUZZ_TARGETS:-"fuzz_scan fuzz_sanitize_full fuzz_sanitize_js fuzz_sanitize_attachments fuzz_sanitize_actions fuzz_sanitize_alloc fuzz_inflate fuzz_filter fuzz_lex"}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUARLEN_FUZZ=ON -DQUARLEN_TESTS=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j8 --target $targets

regressions_of() {
  case $1 in
    fuzz_sanitize_alloc) echo sanitize_alloc ;;
    fuzz_scan | fuzz_sanitize_*) echo pdf ;;
    fuzz_inflate) echo inflate ;;
    fuzz_filter) echo filter ;;
    fuzz_lex) echo lex ;;
  esac
}

seeds_of() {
  case $1 in
    fuzz_scan) echo scan ;;
    fuzz_sanitize_alloc) echo sanitize_alloc ;;
    fuzz_sanitize_*) echo sanitize ;;
    fuzz_inflate) echo inflate ;;
    fuzz_filter) echo filter ;;
    fuzz_lex) echo lex ;;
  esac
}

out="$build/fuzz-out"
rm -rf "$out"
mkdir -p "$out"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local t=$1 dir="$out/$1"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp fuzz/seeds/"$(seeds_of "$t")"/* "$dir/corpus/"
  local flags=(-rss_limit_mb=4096 -timeout=10 -max_len=65536 -print_final_stats=1
               -artifact_prefix="$dir/artifacts/")
  case $t in
    fuzz_scan) flags+=(-dict=fuzz/pdf.dict) ;;
  esac
  local reg="fuzz/regressions/$(regressions_of "$t")"
  if [ -d "$reg" ] && [ -n "$(ls -A "$reg")" ]; then
    if ! "$build/fuzz/$t" "${flags[@]}" "$reg"/* >"$dir/regressions.log" 2>&1; then
      echo "FAIL $t: a regression input fails again (see $dir/regressions.log)"
      return 1
    fi
  fi
  if "$build/fuzz/$t" "${flags[@]}" -max_total_time="$seconds" -runs="$runs" -seed="$seed" "$dir/corpus" >"$dir/fuzz.log" 2>&1; then
    echo "ok   $t: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$dir/fuzz.log" | awk '{print $2}') runs (seed $seed, at most ${seconds}s)"
  else
    echo "FAIL $t: see $dir/fuzz.log and $dir/artifacts/"
    grep -A25 -m1 "ERROR\|fuzz check failed\|SUMMARY" "$dir/fuzz.log" || tail -20 "$dir/fuzz.log"
    return 1
  fi
}

failed=0
pids=()
names=()
for t in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    sleep 1
  done
  run_one "$t" &
  pids+=($!)
  names+=("$t")
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    failed=1
  fi
done
exit $failed
