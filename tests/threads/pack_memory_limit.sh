#!/usr/bin/env bash
# Packing on 2 to 8 threads under an address-space limit (ulimit -v), at
# limits around the one where packing begins to fail: every run ends either
# with the archive that one thread writes or with "Not enough memory" and
# status 254; never with a crash, and never leaving its temporary file.
#   pack_memory_limit.sh ZELK_BINARY
# The sanitizer builds do not run it: their shadow memory needs more address
# space than any limit here allows (tests/threads/memory_limit_test.cpp
# limits their allocations instead).
set -uo pipefail
zelk=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1

# 12 MB in three 4 MiB blocks: machine code, text and noise, so that the
# blocks take different times and their logs wait for each other.
{ for _ in 1 2 3 4 5 6; do cat "$zelk"; done | head -c 4000000
  seq 1 2000000 | head -c 4000000
  head -c 4000000 /dev/urandom; } >input
ZELK_THREADS=1 "$zelk" e -b4m reference.zk input >/dev/null || { echo "unlimited run failed"; exit 1; }

failures=0
for limit_mib in 50 90 100 110 120 130 140 150 160 170 180 200 240; do
  for threads in 2 3 4 6 8; do
    rm -f out.zk
    output=$( (ulimit -v $((limit_mib * 1024)) && ZELK_THREADS=$threads exec "$zelk" e -b4m out.zk input) 2>&1)
    status=$?
    run="limit ${limit_mib} MiB, $threads threads"
    case $status in
      0) cmp -s out.zk reference.zk || { echo "$run: archive differs"; failures=$((failures + 1)); } ;;
      254) [[ $output == *$'\nNot enough memory' ]] ||
             { echo "$run: status 254 without Not enough memory at the end: $output"; failures=$((failures + 1)); } ;;
      *) echo "$run: status $status: $output"; failures=$((failures + 1)) ;;
    esac
    leftover=$(ls -A | grep -F '.zelk-')
    [ -z "$leftover" ] || { echo "$run: left $leftover"; failures=$((failures + 1)); rm -f .*.zelk-*; }
  done
done
[ "$failures" -eq 0 ] || { echo "$failures runs failed"; exit 1; }
echo "every run ended with the archive or Not enough memory"
