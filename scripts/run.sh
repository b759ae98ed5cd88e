#!/usr/bin/env bash
# The main job until the host program exists: installs what is needed,
# builds everything, then loads a file into the engine's line store and
# prints what the store holds (lines, text bytes, blocks, garbage, time).
# Usage: bash scripts/run.sh [file]   (default: the repository's README.md)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
file="${1:-$root/README.md}"
case "$file" in /*) ;; *) file="$PWD/$file" ;; esac
cd "$root"
bash scripts/bootstrap.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
exec build/bin/lsdemo "$file"
