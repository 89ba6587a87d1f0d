#!/usr/bin/env bash
# The manual page renders without a single warning from groff or mandoc.
#   check_manual_lint.sh MANUAL_PAGE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
page=$1

missing=0
command -v groff >/dev/null || { need groff groff-base; missing=1; }
command -v mandoc >/dev/null || { need mandoc mandoc; missing=1; }
[ "$missing" -eq 0 ] || exit "$skipped"

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed:\n$warnings"
[ -z "$warnings" ] || fail "groff warns:\n$warnings"
warnings=$(mandoc -Tlint -Wstyle "$page" 2>&1) || fail "mandoc lint:\n$warnings"
[ -z "$warnings" ] || fail "mandoc lint:\n$warnings"
