#!/usr/bin/env bash
# parallel.sh ZELK CORPUS WORK: packing and unpacking on 1, 2, 4 and 8 cores
# (as many as the machine has), the cores pinned by taskset, zelk beside
# lbzip2 -9 -n N, xz -9 -T N and zstd -19 -T N on every real corpus file,
# then all the real files in one archive beside lbzip2 on their
# concatenation. Prints Markdown tables. Called by run.sh.
#
# Environment: BENCH_RUNS (timed runs per command, medians), BENCH_FILES,
# BENCH_THREADS ("1 2 4 8" by default; counts above the cores are left out),
# BENCH_SLOW_PEERS=0 leaves xz and zstd out (they take minutes),
# BENCH_FIRST_CORE the first of the pinned cores (0 by default).
set -euo pipefail
export LC_ALL=C

zelk=$(realpath "$1")
corpus=$2
work=$3/parallel
runs=${BENCH_RUNS:-5}
cores=$(nproc)
first=${BENCH_FIRST_CORE:-0}
say() { printf '%s\n' "$*" >&2; }
die() { say "bench: $*"; exit 1; }

for tool in lbzip2 bzip2 xz zstd taskset; do
  command -v "$tool" >/dev/null || die "$tool is missing (Debian packages lbzip2, bzip2, xz-utils, zstd, util-linux)"
done

source "$(dirname "$0")/real_files.sh"
((${#files[@]})) || exit 0
rm -rf "$work"
mkdir -p "$work/out"

# record KEY COMMAND...: appends KEY and the wall time of one run of
# COMMAND, in microseconds, to the runs file.
record() {
  local key=$1 start
  shift
  start=${EPOCHREALTIME/./}
  "$@" >/dev/null </dev/null || die "failed: $*"
  echo "$key $((${EPOCHREALTIME/./} - start))" >>"$work/runs"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One line per (direction, tool, threads, file): the median time.
times=$work/times.tsv
: >"$times"
for f in "${files[@]}"; do
  for n in "${counts[@]}"; do
    pin=(taskset -c "$first-$((first + n - 1))")
    say "measuring $f on $n core(s)"
    : >"$work/runs"
    for ((run = 0; run < runs; run++)); do
      # zelk and lbzip2 alternate, so a busy machine slows both alike.
      record "pack zelk" env ZELK_THREADS="$n" "${pin[@]}" "$zelk" e "$work/a.zk" "$corpus/$f"
      record "pack lbzip2" sh -c "${pin[*]} lbzip2 -9 -n $n -c '$corpus/$f' >'$work/a.bz2'"
      # Every tool restores into a file of its own that does not exist yet:
      # replacing a file would add zelk's wait for the disk before the
      # rename, which a fresh restore does not have.
      rm -rf "$work/out"/* "$work/peer.out"
      record "unpack zelk" env -C "$work/out" ZELK_THREADS="$n" "${pin[@]}" "$zelk" d "$work/a.zk"
      cmp -s "$corpus/$f" "$work/out/_$corpus/$f" || die "round trip of $f on $n threads differs"
      record "unpack lbzip2" sh -c "${pin[*]} lbzip2 -d -n $n -c '$work/a.bz2' >'$work/peer.out'"
      if ((n == 1)); then
        rm -f "$work/peer.out"
        record "unpack bzip2" sh -c "${pin[*]} bzip2 -d -c '$work/a.bz2' >'$work/peer.out'"
      fi
    done
    if [[ ${BENCH_SLOW_PEERS:-1} != 0 && $n -gt 1 ]]; then
      record "pack xz" sh -c "${pin[*]} xz -9 -T$n -c '$corpus/$f' >/dev/null"
      record "pack zstd" sh -c "${pin[*]} zstd -19 -T$n -q -c '$corpus/$f' >/dev/null"
    fi
    for key in "pack zelk" "pack lbzip2" "pack xz" "pack zstd" "unpack zelk" "unpack lbzip2" "unpack bzip2"; do
      m=$(awk -v k="$key" '$1 " " $2 == k { print $3 }' "$work/runs" | median)
      [[ -n $m ]] && printf '%s\t%s\t%s\t%s\t%s\n' "${key% *}" "${key#* }" "$n" "$f" "$m" >>"$times"
    done
    rm -rf "$work/a.zk" "$work/a.bz2" "$work/peer.out" "$work/out"/*
  done
done

# All the real files in one archive, as a user packs a folder: each file is
# a stream of its own, coded side by side with the others. lbzip2 packs the
# same bytes as one stream.
together=$work/together
mkdir -p "$together/out"
paths=()
for f in "${files[@]}"; do paths+=("$corpus/$f"); done
cat "${paths[@]}" >"$together/all"
for n in "${counts[@]}"; do
  pin=(taskset -c "$first-$((first + n - 1))")
  say "measuring all files in one archive on $n core(s)"
  : >"$work/runs"
  for ((run = 0; run < runs; run++)); do
    record "pack zelk" env -C "$corpus" ZELK_THREADS="$n" "${pin[@]}" "$zelk" e "$together/a.zk" "${files[@]}"
    record "pack lbzip2" sh -c "${pin[*]} lbzip2 -9 -n $n -c '$together/all' >'$together/a.bz2'"
    rm -rf "$together/out"/* "$together/peer.out"
    record "unpack zelk" env -C "$together/out" ZELK_THREADS="$n" "${pin[@]}" "$zelk" d "$together/a.zk"
    record "unpack lbzip2" sh -c "${pin[*]} lbzip2 -d -n $n -c '$together/a.bz2' >'$together/peer.out'"
  done
  for key in "pack zelk" "pack lbzip2" "unpack zelk" "unpack lbzip2"; do
    m=$(awk -v k="$key" '$1 " " $2 == k { print $3 }' "$work/runs" | median)
    printf '%s\t%s\t%s\t%s\n' "${key% *}" "${key#* }" "$n" "$m" >>"$together/times.tsv"
  done
  for f in "${files[@]}"; do cmp -s "$corpus/$f" "$together/out/_$f" || die "round trip of $f in one archive differs"; done
  rm -rf "$together/a.zk" "$together/a.bz2" "$together/peer.out" "$together/out"/*
done

sizes=$(for f in "${files[@]}"; do printf '%s\t%s\n' "$f" "$(stat -c %s "$corpus/$f")"; done)
awk -F'\t' -v sizes="$sizes" '
BEGIN { n = split(sizes, s, "\n"); for (i = 1; i <= n; i++) { split(s[i], p, "\t"); size[p[1]] = p[2]; total += p[2] } }
{ t[$1, $2, $3] += $5; per[$1, $2, $3, $4] = $5; threads[$3] = 1; files[$4] = 1 }
function mbs(us) { return us > 0 ? total / us : 0 }
END {
  for (dir = 1; dir <= 2; dir++) {
    d = dir == 1 ? "pack" : "unpack"
    if (d == "pack") {
      print "| cores | zelk MB/s | speed-up over 1 | lbzip2 -9 MB/s | zelk time / lbzip2 (all, slowest file) | xz -9 MB/s | zstd -19 MB/s |"
      print "|--:|--:|--:|--:|--:|--:|--:|"
    } else {
      print ""
      print "| cores | zelk MB/s | speed-up over 1 | lbzip2 -d MB/s | zelk time / bzip2 -d (all, slowest file) | zelk time / lbzip2 -d (all) |"
      print "|--:|--:|--:|--:|--:|--:|"
    }
    for (c = 1; c <= 64; c++) {
      if (!(c in threads)) continue
      worst = 0
      ref = d == "pack" ? "lbzip2" : "bzip2"
      refThreads = d == "pack" ? c : 1
      for (f in files) {
        r = per[d, "zelk", c, f] / per[d, ref, refThreads, f]
        if (r > worst) { worst = r; worstName = f }
      }
      if (d == "pack")
        printf "| %d | %.1f | %.2f | %.1f | %.2f, %.2f (%s) | %s | %s |\n", c, mbs(t[d, "zelk", c]), t[d, "zelk", 1] / t[d, "zelk", c],
          mbs(t[d, "lbzip2", c]), t[d, "zelk", c] / t[d, "lbzip2", c], worst, worstName,
          t[d, "xz", c] ? sprintf("%.1f", mbs(t[d, "xz", c])) : "-", t[d, "zstd", c] ? sprintf("%.1f", mbs(t[d, "zstd", c])) : "-"
      else
        printf "| %d | %.1f | %.2f | %.1f | %.2f, %.2f (%s) | %.2f |\n", c, mbs(t[d, "zelk", c]), t[d, "zelk", 1] / t[d, "zelk", c],
          mbs(t[d, "lbzip2", c]), t[d, "zelk", c] / t[d, "bzip2", 1], worst, worstName, t[d, "zelk", c] / t[d, "lbzip2", c]
    }
  }
}' "$times"

awk -F'\t' -v total="$(stat -c %s "$together/all")" '
{ t[$1, $2, $3] = $4; threads[$3] = 1 }
END {
  print ""
  print "All the real files in one archive (lbzip2: the same bytes as one stream):"
  print ""
  print "| cores | pack MB/s | speed-up over 1 | zelk time / lbzip2 -9 | unpack MB/s | speed-up over 1 | zelk time / lbzip2 -d |"
  print "|--:|--:|--:|--:|--:|--:|--:|"
  for (c = 1; c <= 64; c++) {
    if (!(c in threads)) continue
    printf "| %d | %.1f | %.2f | %.2f | %.1f | %.2f | %.2f |\n", c, total / t["pack", "zelk", c], t["pack", "zelk", 1] / t["pack", "zelk", c],
      t["pack", "zelk", c] / t["pack", "lbzip2", c], total / t["unpack", "zelk", c], t["unpack", "zelk", 1] / t["unpack", "zelk", c],
      t["unpack", "zelk", c] / t["unpack", "lbzip2", c]
  }
}' "$together/times.tsv"
rm -f "$together/all"
