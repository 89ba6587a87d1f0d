#!/usr/bin/env bash
# Runs the C example program: files packed, listed and restored through the
# C interface come back byte for byte, and a failure arrives as the run's
# message and the name of its result code.
#   check_c_example.sh EXAMPLE_BINARY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
example=$(realpath "$1")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
read -ra files <<<"$(make_sample_files)"
mkdir restored

"$example" samples.zk restored "${files[@]}" >stdout.txt 2>stderr.txt ||
  fail "the C example failed on a round trip:\n$(cat stderr.txt)"
expect_restored restored "${files[@]}"
grep -qE '^ +1288895 notes/numbers.txt$' stdout.txt || fail "the listing is wrong:\n$(cat stdout.txt)"

if "$example" no/such/dir/samples.zk restored short.txt >stdout.txt 2>stderr.txt; then
  fail "the C example succeeded though its archive cannot be created"
fi
grep -qF "packing: Can't open output (ZELK_CANNOT_CREATE)" stderr.txt ||
  fail "the C example did not report the failure:\n$(cat stderr.txt)"
if "$example" samples.zk no-such-dir short.txt >stdout.txt 2>stderr.txt; then
  fail "the C example succeeded though its directory is missing"
fi
grep -qF "unpacking: No such directory no-such-dir (ZELK_CANNOT_CREATE)" stderr.txt ||
  fail "the C example did not name the missing directory:\n$(cat stderr.txt)"
