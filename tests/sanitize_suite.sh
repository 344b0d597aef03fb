#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehavior-
# Sanitizer (LeakSanitizer comes with the former): any bad access, any
# undefined operation and any leak in the library or the tests fails it.
# The library tolerates a failed allocation by design, so a request the
# sanitizer's allocator cannot serve (the size of a directory read as a
# file, say) returns null as the C allocator's would, instead of aborting.
#
#   SANITIZE_BUILD   build directory (default build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${SANITIZE_BUILD:-build-asan}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARLEN_SANITIZE=ON >/dev/null
cmake --build "$build" -j8
ctest --test-dir "$build" --output-on-failure -j8 "$@"
