#!/usr/bin/env bash
# The main job until the host program exists: installs what is needed,
# builds everything, then loads a file through the EDIT command of an edit
# instance and saves it again through SAVE (kxrun --edit with a small
# module), and prints the lines, the bytes and the times.
# Usage: bash scripts/run.sh [file [copy]]
#   file: default the repository's README.md; copy: default a new file in a
#   temporary folder. Names may be written C:/dir/file, C:\dir\file, or
#   relative to the current folder; a Linux name /dir/file is a name too.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
file="${1:-$root/README.md}"
case "$file" in /*) ;; *) file="$PWD/$file" ;; esac
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
copy="${2:-$tmp/copy}"
case "$copy" in /*) ;; *) copy="$PWD/$copy" ;; esac
cd "$root"
bash scripts/bootstrap.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
module="$root/tools/kxrun/examples/edit.kxs"
cd "$tmp"
now() { date +%s.%N; }
t0=$(now)
: | "$root/build/bin/kxrun" --edit "$file" "$module" > load.out
t1=$(now)
printf 'command SAVE /NS %s\n' "$copy" | "$root/build/bin/kxrun" --edit "/NS $file" "$module" > save.out
t2=$(now)
status="$(grep -m1 '^rc=' save.out || true)"
lines="$(sed -n 's/.* lines=\([0-9]*\).*/\1/p' save.out | head -1)"
echo "file:  $file"
echo "lines: ${lines:-?}   bytes: $(wc -c < "$file")"
echo "copy:  $copy   bytes: $(wc -c < "$copy" 2>/dev/null || echo missing)"
if cmp -s "$file" "$copy"; then echo "the copy equals the file byte for byte"; else echo "the copy differs"; fi
awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN {
  printf "EDIT (process): %.3f s   EDIT and SAVE (process): %.3f s\n", b - a, c - b }'
echo "after SAVE: $(grep '^rc=' save.out | tail -1)"
[ -n "$status" ] || { cat load.out save.out; exit 1; }
