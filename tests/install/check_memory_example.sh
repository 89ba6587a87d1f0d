#!/usr/bin/env bash
# Runs the example that packs from memory and unpacks through callbacks:
# the sample texts and texts given as arguments come back identical.
#   check_memory_example.sh EXAMPLE_BINARY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
example=$1

output=$("$example" 2>&1) || fail "the example failed on its sample texts:\n$output"
grep -qxF "text2: 100000 bytes restored" <<<"$output" || fail "text2 was not restored:\n$output"
grep -qxF "all identical" <<<"$output" || fail "the example did not finish:\n$output"
output=$("$example" "" "one text" 2>&1) || fail "the example failed on given texts:\n$output"
grep -qxF "text1: 0 bytes restored" <<<"$output" || fail "the empty text was not restored:\n$output"
