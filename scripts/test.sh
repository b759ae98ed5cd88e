#!/usr/bin/env bash
# Installs what is needed, builds everything, prints the benchmark figures and
# runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
bash scripts/bench.sh build
ctest --test-dir build -j"$(nproc)" --output-on-failure --timeout 300
