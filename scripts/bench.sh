#!/usr/bin/env bash
# Runs every benchmark program of a build and prints its figures. Benchmarks
# measure; they never pass or fail on a time. A benchmark whose work did not
# happen (its result differs from its peer's, a count is wrong) says FAILED
# and exits non-zero; this script then names every such program and exits
# non-zero too. They run in the build's scratch folder benchwork/, since some
# write files. WOLQ_BENCH_SHORT=1 runs each with a tenth of its work.
# Usage: bash scripts/bench.sh [build-dir]   (default: build)
set -uo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build}" && pwd)"
mkdir -p "$build/benchwork"
cd "$build/benchwork"
failed=()
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  start=$(date +%s)
  if ! "$b"; then failed+=("$(basename "$b")"); fi
  echo "   ($(( $(date +%s) - start )) s)"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "bench.sh: FAILED: ${failed[*]}"
  exit 1
fi
echo "bench.sh: every benchmark checked its own result"
