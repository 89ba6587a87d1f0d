#!/usr/bin/env bash
# pack_threads.sh ZELK CORPUS WORK: packing time per real corpus file on 1,
# 2, 4 and 8 pinned cores, zelk beside lbzip2 -9 -n N, runs alternating;
# prints per file the speed-up over one thread and zelk's time over
# lbzip2's, then the mean and the least of the per-file speed-ups.
#
# Environment: BENCH_RUNS (timed runs per command, medians; 5), BENCH_FILES,
# BENCH_THREADS ("1 2 4 8"), BENCH_FIRST_CORE (0), BENCH_BLOCK (-b option,
# "4m").
set -euo pipefail
export LC_ALL=C

zelk=$(realpath "$1")
corpus=$2
work=$3/pack_threads
runs=${BENCH_RUNS:-5}
first=${BENCH_FIRST_CORE:-0}
block=${BENCH_BLOCK:-4m}
cores=$(nproc)
command -v lbzip2 >/dev/null || { echo "bench: lbzip2 is missing (Debian package lbzip2)" >&2; exit 1; }
source "$(dirname "$0")/real_files.sh"
((${#files[@]})) || exit 0
rm -rf "$work"
mkdir -p "$work"
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
timed() {
  local start=${EPOCHREALTIME/./}
  "$@" >/dev/null </dev/null
  echo $((${EPOCHREALTIME/./} - start))
}
: >"$work/times"
for f in "${files[@]}"; do
  for n in "${counts[@]}"; do
    pin=(taskset -c "$first-$((first + n - 1))")
    echo "measuring $f on $n core(s)" >&2
    : >"$work/zelk"
    : >"$work/lbzip2"
    for ((run = 0; run < runs; run++)); do
      timed env ZELK_THREADS="$n" "${pin[@]}" "$zelk" e "-b$block" "$work/a.zk" "$corpus/$f" >>"$work/zelk"
      timed sh -c "${pin[*]} lbzip2 -9 -n $n -c '$corpus/$f' >'$work/a.bz2'" >>"$work/lbzip2"
    done
    printf '%s %s %s %s\n' "$f" "$n" "$(median <"$work/zelk")" "$(median <"$work/lbzip2")" >>"$work/times"
  done
done
awk -v counts="${counts[*]}" '
{ z[$1, $2] = $3; l[$1, $2] = $4; if (!($1 in seen)) { seen[$1] = 1; order[++files] = $1 } }
END {
  nc = split(counts, c, " ")
  head = "| file | 1 core ms |"; rule = "|---|--:|"
  for (i = 2; i <= nc; i++) { head = head " x" c[i] " |"; rule = rule "--:|" }
  for (i = 1; i <= nc; i++) { head = head " /lbzip2 " c[i] " |"; rule = rule "--:|" }
  print head; print rule
  for (k = 1; k <= files; k++) {
    f = order[k]; line = sprintf("| %s | %.0f |", f, z[f, 1] / 1000)
    for (i = 2; i <= nc; i++) { s = z[f, 1] / z[f, c[i]]; line = line sprintf(" %.2f |", s); sum[i] += s; if (!(i in least) || s < least[i]) least[i] = s }
    for (i = 1; i <= nc; i++) line = line sprintf(" %.2f |", z[f, c[i]] / l[f, c[i]])
    print line
  }
  line = "| mean, least | |"
  for (i = 2; i <= nc; i++) line = line sprintf(" %.2f, %.2f |", sum[i] / files, least[i])
  print line
}' "$work/times"
rm -rf "$work"
