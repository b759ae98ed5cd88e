#!/usr/bin/env bash
# The main demonstration: installs what is needed, builds the host zyp and
# both libraries, copies a real text to a scratch folder, opens the copy
# with zyp, changes every "the" to "THE", types a line at the top, saves,
# and writes a PNG of the edit window. The scratch folder is kept.
# Usage: bash host/demo.sh [file]   (default: a licence text Debian ships)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
file="${1:-/usr/share/common-licenses/GPL-2}"
[ -f "$file" ] || file="$root/README.md"
case "$file" in /*) ;; *) file="$PWD/$file" ;; esac
cd "$root"
bash scripts/bootstrap.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target zyp
scratch="$(mktemp -d /tmp/zyp-demo.XXXXXX)"
copy="$scratch/$(basename "$file")"
cp "$file" "$copy"
mkdir -p "$scratch/profiles"
cd "$scratch"
ARVOS_PROFILES="$scratch/profiles" "$root/build/bin/zyp" --script "$root/host/demo.zyp" \
  "$copy" "Edited by zyp on $(date -u +%Y-%m-%d)" "$scratch/window.png"
echo "file:     $file ($(wc -c < "$file") bytes)"
echo "saved:    $copy ($(wc -c < "$copy") bytes)"
echo "changed:  $(diff "$file" "$copy" | grep -c '^>' || true) lines"
echo "first:    $(head -1 "$copy")"
echo "picture:  $scratch/window.png"
