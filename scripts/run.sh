#!/usr/bin/env bash
# The main job: installs what is needed, builds, copies a real text to a
# scratch folder, opens the copy with the host zyp, edits it by script,
# saves it and writes a picture of the edit window (host/demo.sh).
# Usage: bash scripts/run.sh [file]   (default: a licence text Debian ships)
set -euo pipefail
exec bash "$(cd "$(dirname "$0")/.." && pwd)/host/demo.sh" "$@"
