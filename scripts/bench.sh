#!/usr/bin/env bash
# Runs every benchmark program of a build and prints its figures. Benchmarks
# measure; they never pass or fail on a time (a crash still fails the run).
# They run in the build's scratch folder benchwork/, since some write files.
# Usage: bash scripts/bench.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build}" && pwd)"
mkdir -p "$build/benchwork"
cd "$build/benchwork"
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
