#!/usr/bin/env bash
# Installs what is needed, builds everything, prints the benchmark figures and
# runs the whole test suite; then builds the tree again with AddressSanitizer
# and UndefinedBehaviorSanitizer (build-asan/, option WOLQ_SANITIZE) and runs
# the whole suite there too, with leak detection. Both runs always happen;
# the script fails when either fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
began=$(date +%s)
bash scripts/bootstrap.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
# CI runs the benchmarks in their short form; a failed one is named here but
# does not fail the run
WOLQ_BENCH_SHORT=1 bash scripts/bench.sh build || echo "test.sh: a benchmark failed (see FAILED above)"
normal=0
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 300 || normal=$?

echo "== the suite under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWOLQ_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
# Children the tests start inherit these. Any report ends the program with a
# failure; leaks are reported at exit.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
sanitized=0
ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 600 || sanitized=$?

echo "test.sh: $(( $(date +%s) - began )) s"
if [ "$normal" -ne 0 ] || [ "$sanitized" -ne 0 ]; then
  echo "test.sh: the suite failed (normal build: $normal, sanitizer build: $sanitized)" >&2
  exit 1
fi
