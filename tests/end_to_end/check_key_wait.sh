#!/usr/bin/env bash
# Runs check_key_wait.py, which needs Python 3.
#   check_key_wait.sh ZELK_BINARY
command -v python3 >/dev/null ||
  { echo "skipped: needs python3 (install the Debian package python3)"; exit 77; }
exec python3 "$(dirname "$0")/check_key_wait.py" "$1"
