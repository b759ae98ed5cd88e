#!/usr/bin/env bash
# Runs every benchmark program of a build and prints its figures. Benchmarks
# measure; they never pass or fail on a time (a crash still fails the run).
# Usage: bash scripts/bench.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build}/bin"
for b in "$bin"/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
