#!/usr/bin/env bash
# Runs check_progress_timing.py, which needs Python 3.
#   check_progress_timing.sh ZELK_BINARY
command -v python3 >/dev/null ||
  { echo "skipped: needs python3 (install the Debian package python3)"; exit 77; }
exec python3 "$(dirname "$0")/check_progress_timing.py" "$1"
