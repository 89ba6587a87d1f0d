#!/usr/bin/env bash
# Runs the example program: files packed and restored through the library
# come back byte for byte, and a failure arrives as the message and status of
# zelk::Failure.
#   check_example.sh EXAMPLE_BINARY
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
  fail "the example failed on a round trip:\n$(cat stderr.txt)"
expect_restored restored "${files[@]}"

if "$example" no/such/dir/samples.zk restored short.txt >stdout.txt 2>stderr.txt; then
  fail "the example succeeded though its archive cannot be created"
fi
grep -qF "Can't open output (status -2)" stderr.txt ||
  fail "the example did not report the failure:\n$(cat stderr.txt)"
