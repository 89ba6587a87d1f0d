#!/usr/bin/env bash
# block_sizes.sh ZELK CORPUS WORK: packs and unpacks a 256 MiB mix of the
# real corpus files at 4, 16, 64 and 256 MiB blocks, one thread on one
# pinned core, and prints one Markdown table: time per byte, peak RSS and
# archive size at each block size, and each relative to the 4 MiB figure.
# Every round trip is checked. Called by run.sh.
#
# Environment: BENCH_BLOCK_RUNS (timed runs per command, medians; default
# 3), BENCH_BLOCK_SIZES ("4m 16m 64m 256m"; the first is the reference),
# BENCH_CORE (the core to pin to; default the last one).
set -euo pipefail
export LC_ALL=C

zelk=$(realpath "$1")
corpus=$2
work=$3/block-sizes
runs=${BENCH_BLOCK_RUNS:-3}
read -r -a sizes <<<"${BENCH_BLOCK_SIZES:-4m 16m 64m 256m}"
core=${BENCH_CORE:-$(($(nproc) - 1))}
mix_bytes=$((256 << 20))
say() { printf '%s\n' "$*" >&2; }
die() { say "bench: $*"; exit 1; }

for tool in taskset /usr/bin/time cmp; do
  command -v "$tool" >/dev/null || die "$tool is missing (Debian packages util-linux, time, diffutils)"
done
mapfile -t files < <(awk '$2 !~ /^syn-/ { print $2 }' "$corpus/SHA256SUMS")
((${#files[@]})) || die "no real files in $corpus"
rm -rf "$work"
mkdir -p "$work/out"

# The real files one after another, over again until the mix is full.
mix=$work/mix.bin
say "building the 256 MiB mix"
while (($(stat -c %s "$mix" 2>/dev/null || echo 0) < mix_bytes)); do
  for f in "${files[@]}"; do cat "$corpus/$f"; done >>"$mix"
done
truncate -s "$mix_bytes" "$mix"

# timed KEY COMMAND...: appends KEY, the wall time in microseconds and the
# peak RSS in KiB of one run of COMMAND to the runs file.
timed() {
  local key=$1 start end
  shift
  start=${EPOCHREALTIME/./}
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null </dev/null || die "failed: $*"
  end=${EPOCHREALTIME/./}
  echo "$key $((end - start)) $(tail -n 1 "$work/rss")" >>"$work/runs"
}

: >"$work/runs"
for ((run = 0; run < runs; run++)); do
  # The block sizes alternate, so a busy machine slows them alike.
  for size in "${sizes[@]}"; do
    say "run $((run + 1)) of $runs at -b$size"
    timed "pack $size" env -C "$work" ZELK_THREADS=1 taskset -c "$core" "$zelk" e "-b$size" "$size.zk" mix.bin
    timed "unpack $size" env -C "$work/out" taskset -c "$core" "$zelk" d "../$size.zk"
    cmp -s "$mix" "$work/out/_mix.bin" || die "round trip at -b$size differs"
    rm -f "$work/out/_mix.bin"
    stat -c "size $size 0 %s" "$work/$size.zk" >>"$work/runs"
  done
done

printf '\nBlock sizes: a %d MiB mix of the real files, one thread on core %s, medians of %d runs\n\n' \
  $((mix_bytes >> 20)) "$core" "$runs"
awk -v bytes="$mix_bytes" -v sizes="${sizes[*]}" '
function median(key,   n, i, j, v, t) {
  n = split(times[key], v, " ")
  for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
  return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
function mib(size) { return size ~ /m$/ ? size + 0 : size / 1024 }   # -b sizes: 4m or 4096k
$1 == "size" { archive[$2] = $4; next }
{ times[$1 " " $2] = times[$1 " " $2] " " $3; if ($4 > rss[$1 " " $2]) rss[$1 " " $2] = $4 }
END {
  print "| block | pack ns/byte | pack / 4m | unpack ns/byte | unpack / 4m | pack RSS MiB | pack RSS / 4m | unpack RSS MiB | unpack RSS / 4m | archive bytes | archive / 4m |"
  print "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"
  n = split(sizes, list, " ")
  for (k = 1; k <= n; k++) {
    s = list[k]
    p[k] = median("pack " s) * 1000 / bytes; u[k] = median("unpack " s) * 1000 / bytes
    rp[k] = rss["pack " s] / 1024; ru[k] = rss["unpack " s] / 1024
    printf "| %s | %.1f | %.2f | %.1f | %.2f | %.0f | %.2f | %.0f | %.2f | %d | %.4f |\n",
      s, p[k], p[k] / p[1], u[k], u[k] / u[1], rp[k], rp[k] / rp[1], ru[k], ru[k] / ru[1],
      archive[s], archive[s] / archive[list[1]]
  }
  print ""
  for (k = 2; k <= n; k++) {
    b = mib(list[k])
    printf "- at -b%s: packing per byte %.2f times the -b%s figure, unpacking %.2f; peak RSS %.2fn packing, %.2fn unpacking (n the block size)\n",
      list[k], p[k] / p[1], list[1], u[k] / u[1], rp[k] / b, ru[k] / b
  }
  print "- targets: packing per byte at 64m at most 1.4 times, at 256m at most 1.6 times the 4m figure; unpacking at 256m at most 1.25 times; peak RSS 6n packing, 5n unpacking"
}' "$work/runs"
rm -f "$work"/*.zk
