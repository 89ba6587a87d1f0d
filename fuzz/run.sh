#!/bin/sh
# Usage: fuzz/run.sh BUILD_DIR SECONDS
# Configures and builds the fuzz targets with clang++ in BUILD_DIR, runs each
# for SECONDS on a working copy of its corpus (new inputs stay in BUILD_DIR;
# the repository's seeds and regressions are read, never changed), prints
# the executions and time per target, and fails when any target finds a
# crash, a sanitizer report, a leak or a timeout (the other targets still run).
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$(realpath -m "$1")
# The targets restore files for every input: keep that off the disk.
if [ -d /dev/shm ] && [ -z "${TMPDIR:-}" ]; then export TMPDIR=/dev/shm; fi
seconds=$2
source=$(cd "$(dirname "$0")/.." && pwd)

cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DZELK_FUZZ=ON -DZELK_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_targets -j "$(nproc)"

# Largest input per target: archives of several blocks, round trips of
# several blocks of up to 16 KiB; the transform target refuses blocks above
# 8 KiB itself.
max_len() {
  case $1 in
    forward_transform) echo 8192 ;;
    round_trip) echo 16384 ;;
    *) echo 65536 ;;
  esac
}

summary=""
failed=0
for target in unpack round_trip forward_transform; do
  work="$build/fuzz-work/$target"
  mkdir -p "$work/corpus" "$work/artifacts"
  log="$work/log.txt"
  echo "== $target: ${seconds}s"
  seeds="$source/fuzz/corpus/$target"
  if [ -d "$source/fuzz/regressions/$target" ]; then
    seeds="$seeds $source/fuzz/regressions/$target"
  fi
  start=$(date +%s)
  # shellcheck disable=SC2086 # the seed folders are separate arguments
  if ! "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len="$(max_len "$target")" \
      -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" $seeds >"$log" 2>&1; then
    tail -n 60 "$log"
    line="$target: FAILED; the failing input is in $work/artifacts/"
    failed=1
  else
    elapsed=$(( $(date +%s) - start ))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    line="$target: $runs executions in ${elapsed}s"
  fi
  echo "$line"
  summary="$summary$line
"
done
printf '\n%s' "$summary"
exit "$failed"
