#!/usr/bin/env bash
# run.sh BUILD_DIR: builds zelk in release mode, builds the benchmark corpus
# if it is missing, and measures zelk beside bzip2 -9 (and the compressed
# sizes of xz -9 and zstd -19) on every corpus file, one thread each, and
# times testing (t) and listing (l) beside unpacking. Every round trip and
# every listed size is checked. Prints Markdown tables and the targets.
#
# Environment:
#   BENCH_RUNS=N      timed runs per command, medians reported (default 5)
#   BENCH_FILES="a b" only these corpus files (default: all of them)
#   BENCH_BLOCKS="64m 256m"  further block sizes at which the syn-* files are
#                     packed against syn-random.bin ("" skips them)
#   BENCH_PARALLEL=0  skip the tables of packing and unpacking on 1, 2, 4 and
#                     8 pinned cores beside lbzip2, xz and zstd (parallel.sh)
#                     and of packing per file (pack_threads.sh)
#   BENCH_STAGES=0    skip the stage benchmarks (sort against libdivsufsort,
#                     entropy coding, inverse transform, replay of a logged block)
#   BENCH_LARGE_BLOCK=0  skip the sort of one large block (the real files
#                     joined, at most 256 MiB) on one thread beside
#                     libdivsufsort (bench/large_block_bench; about a minute),
#                     pinned to BENCH_CORE (default the last core)
#   BENCH_BLOCK_TABLE=0  skip the block-size table (bench/block_sizes.sh: a
#                     256 MiB mix of the real files packed and unpacked at
#                     4m, 16m, 64m and 256m, one thread; minutes)
#   BENCH_CORPUS=DIR  the corpus folder (default: zelk-corpus in the user's
#                     cache folder, ${XDG_CACHE_HOME:-$HOME/.cache})
#   ZELK=PATH         measure this zelk binary instead of building one
#
# Times are wall-clock medians; the zelk and bzip2 runs of a file alternate,
# so a busy machine slows both alike and their ratios stay meaningful.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
mkdir -p "$build"
build=$(cd "$build" && pwd)
runs=${BENCH_RUNS:-5}
# The tables below are for one thread, like the peers they are set beside;
# parallel.sh measures the thread counts.
export ZELK_THREADS=1
extra_blocks=${BENCH_BLOCKS-64m 256m}
corpus=${BENCH_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/zelk-corpus}
make_corpus=$repo/bench/make-corpus.sh

say() { printf '%s\n' "$*" >&2; }
die() { say "bench: $*"; exit 1; }

# ------------------------------------------------------------------ tools

missing=()
for tool in bzip2:bzip2 xz:xz-utils zstd:zstd /usr/bin/time:time cmp:diffutils; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
[[ -e /usr/include/divsufsort.h || -e /usr/include/x86_64-linux-gnu/divsufsort.h ]] ||
  missing+=(libdivsufsort-dev)
[[ -e /usr/include/benchmark/benchmark.h ]] || missing+=(libbenchmark-dev)
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  apt-get install -y -q "${missing[@]}" >&2 ||
    { apt-get update -q >&2 && apt-get install -y -q "${missing[@]}" >&2; } ||
    die "cannot install ${missing[*]}"
fi

# ------------------------------------------------------------------ build

stage_targets=()
[[ ${BENCH_STAGES:-1} != 0 ]] && stage_targets=(sort_benchmark stage_benchmark)
[[ ${BENCH_LARGE_BLOCK:-1} != 0 ]] && stage_targets+=(large_block_bench)
if [[ -z ${ZELK:-} ]] || ((${#stage_targets[@]})); then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELK_BENCH=ON >/dev/null
fi
if [[ -z ${ZELK:-} ]]; then
  cmake --build "$build" -j "$(nproc)" --target zelk >&2
  zelk=$build/zelk
else
  zelk=$(realpath "$ZELK")
fi

if [[ ! -s $corpus/SHA256SUMS ]]; then
  bash "$make_corpus" "$corpus" >&2 || [[ $? -eq 2 ]] || die "building the corpus failed"
fi
if [[ -n ${BENCH_FILES:-} ]]; then
  read -r -a files <<<"$BENCH_FILES"
else
  mapfile -t files < <(awk '{ print $2 }' "$corpus/SHA256SUMS")
fi
for f in "${files[@]}"; do [[ -f $corpus/$f ]] || die "no corpus file $f"; done

work=$build/bench-work
cache=$build/bench-cache # peer sizes, keyed by the file's checksum
rm -rf "$work"
mkdir -p "$work/out" "$cache"

# ------------------------------------------------------------------ timing

# timed OUT COMMAND...: runs COMMAND with standard output to OUT; sets
# elapsed (microseconds) and rss (peak resident set, KiB).
timed() {
  local out=$1 start end
  shift
  start=${EPOCHREALTIME/./}
  /usr/bin/time -f %M -o "$work/rss" "$@" >"$out" </dev/null ||
    die "failed: $*"
  end=${EPOCHREALTIME/./}
  elapsed=$((end - start))
  rss=$(tail -n 1 "$work/rss")
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { sort -n | tail -n 1; }

# roundtrip NAME: checks that the last unpacking restored NAME exactly.
roundtrip() {
  cmp -s "$corpus/$1" "$work/out/_$1" || die "round trip of $1 differs"
  rm -f "$work/out/_$1"
}

# listed NAME: checks that the last listing gave NAME's size.
listed() {
  local size
  size=$(awk -v n="$1" '$2 == n { print $1 }' "$work/$1.list")
  [[ $size == "$(stat -c %s "$corpus/$1")" ]] || die "listing of $1 gives ${size:-no} size"
}

# peer_size NAME TOOL ARGS...: compressed size, computed once per file content.
peer_size() {
  local name=$1 sum key
  shift
  sum=$(awk -v n="$name" '$2 == n { print $1 }' "$corpus/SHA256SUMS")
  key=$cache/${sum:-$name}.$1
  [[ -s $key ]] || "$@" -c "$corpus/$name" | wc -c >"$key"
  cat "$key"
}

# ------------------------------------------------------------------ measuring

results=$work/results.tsv
: >"$results"
for f in "${files[@]}"; do
  say "measuring $f"
  : >"$work/times"
  for ((run = 0; run < runs; run++)); do
    timed /dev/null env -C "$corpus" "$zelk" e "$work/$f.zk" "$f"
    printf 'zp %s %s\n' "$elapsed" "$rss" >>"$work/times"
    timed "$work/$f.bz2" bzip2 -9 -c "$corpus/$f"
    printf 'bp %s %s\n' "$elapsed" "$rss" >>"$work/times"
    timed /dev/null env -C "$work/out" "$zelk" d "../$f.zk"
    printf 'zd %s %s\n' "$elapsed" "$rss" >>"$work/times"
    roundtrip "$f"
    timed /dev/null env -C "$work/out" "$zelk" t "../$f.zk"
    printf 'zt %s %s\n' "$elapsed" "$rss" >>"$work/times"
    timed "$work/$f.list" env -C "$work/out" "$zelk" l "../$f.zk"
    printf 'zl %s %s\n' "$elapsed" "$rss" >>"$work/times"
    [[ -z $(ls -A "$work/out") ]] || die "testing or listing $f wrote a file"
    listed "$f"
    rm -f "$work/$f.bz2.out"
    timed "$work/$f.bz2.out" bzip2 -d -c "$work/$f.bz2"
    printf 'bd %s %s\n' "$elapsed" "$rss" >>"$work/times"
    cmp -s "$corpus/$f" "$work/$f.bz2.out" || die "bzip2 round trip of $f differs"
  done
  row=("$f" "$(stat -c %s "$corpus/$f")" "$(stat -c %s "$work/$f.zk")" "$(stat -c %s "$work/$f.bz2")"
    "$(peer_size "$f" xz -9 -T1 -q)" "$(peer_size "$f" zstd -19 -T1 -q)")
  for what in zp zd bp bd; do
    row+=("$(awk -v w=$what '$1 == w { print $2 }' "$work/times" | median)")
  done
  for what in zp zd; do
    row+=("$(awk -v w=$what '$1 == w { print $3 }' "$work/times" | maximum)")
  done
  for what in zt zl; do
    row+=("$(awk -v w=$what '$1 == w { print $2 }' "$work/times" | median)")
  done
  (IFS=$'\t'; printf '%s\n' "${row[*]}") >>"$results"
  rm -f "$work/$f.zk" "$work/$f.bz2" "$work/$f.bz2.out" "$work/$f.list"
done

# Packing speed of the syn-* files at further block sizes, against syn-random.bin.
pathological=$work/pathological.tsv
: >"$pathological"
for block in $extra_blocks; do
  for f in "${files[@]}"; do
    [[ $f == syn-* ]] || continue
    say "measuring $f at -b$block"
    : >"$work/times"
    for ((run = 0; run < runs; run++)); do
      timed /dev/null env -C "$corpus" "$zelk" e "-b$block" "$work/$f.zk" "$f"
      printf '%s\n' "$elapsed" >>"$work/times"
    done
    timed /dev/null env -C "$work/out" "$zelk" d "../$f.zk"
    roundtrip "$f"
    printf '%s\t%s\t%s\t%s\n' "$block" "$f" "$(stat -c %s "$corpus/$f")" "$(median <"$work/times")" >>"$pathological"
    rm -f "$work/$f.zk"
  done
done

# ------------------------------------------------------------------ report

say ""
printf '%s, %s, %s run(s) per command, medians\n\n' "$(uname -m)" \
  "$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)" "$runs"
awk -F'\t' -v runs="$runs" -v path="$pathological" '
function mbs(bytes, us) { return us > 0 ? bytes / us : 0 }   # bytes per microsecond = MB/s
function row(name, n, z, b, x, s, zp, zd, bp, bd, rp, rd) {
  printf "| %s | %d | %d | %.3f | %d | %d | %d | %.2f | %.2f | %.1f | %.1f | %.2f | %.2f |\n",
    name, n, z, n / z, b, x, s, mbs(n, zp), mbs(n, zd), rp / 1024, rd / 1024, zp / bp, zd / bd
}
BEGIN {
  print "| file | bytes | zelk | ratio | bzip2 -9 | xz -9 | zstd -19 | pack MB/s | unpack MB/s | pack RSS MiB | unpack RSS MiB | pack time / bzip2 -9 | unpack time / bzip2 -d |"
  print "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"
}
{
  row($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)
  if ($11 > allPack) allPack = $11; if ($12 > allUnpack) allUnpack = $12
  if ($1 !~ /^syn-/) {
    real++; for (i = 2; i <= 10; i++) sum[i] += $i
    if ($11 > rp) rp = $11; if ($12 > rd) rd = $12
    if ($7 / $9 > worst) { worst = $7 / $9; worstName = $1 }
  }
  if ($1 == "syn-random.bin") randomSpeed["default"] = $2 / $7
  synSpeed["default", $1] = $2 / $7
}
END {
  if (real) row("**real files**", sum[2], sum[3], sum[4], sum[5], sum[6], sum[7], sum[8], sum[9], sum[10], rp, rd)
  print ""
  if (real) {
    printf "- packing, zelk time / bzip2 -9: slowest real file %.2f (%s), real files as a whole %.2f (targets: below 1 on every file, at most 0.67 as a whole)\n", worst, worstName, sum[7] / sum[9]
    printf "- unpacking, zelk time / bzip2 -d, real files as a whole: %.2f (target: at most 1.33, aiming for 1)\n", sum[8] / sum[10]
  }
  blocks = "default"
  while ((getline line < path) > 0) {
    split(line, p, "\t")
    if (!(p[1] in seen)) { seen[p[1]] = 1; blocks = blocks " " p[1] }
    if (p[2] == "syn-random.bin") randomSpeed[p[1]] = p[3] / p[4]
    synSpeed[p[1], p[2]] = p[3] / p[4]
  }
  n = split(blocks, list, " ")
  for (k = 1; k <= n; k++) {
    b = list[k]
    if (!(b in randomSpeed)) continue
    lowest = 1e9; lowestName = ""
    for (key in synSpeed) {
      split(key, q, SUBSEP)
      if (q[1] != b || q[2] == "syn-random.bin") continue
      r = synSpeed[key] / randomSpeed[b]
      if (r < lowest) { lowest = r; lowestName = q[2] }
    }
    printf "- packing speed of syn-* / syn-random.bin at block %s: lowest %.2f (%s) (target: at least 0.5)\n", b, lowest, lowestName
  }
  printf "- peak RSS at the default 4 MiB block, all files: packing %.1f MiB (limit 6n + 4 = 28), unpacking %.1f MiB (limit 5n + 4 = 24)\n", allPack / 1024, allUnpack / 1024
}' "$results"
printf -- '- round trips: all %d file(s) restored exactly\n' "${#files[@]}"

# Testing and listing beside unpacking, from the same alternating runs.
printf '\n'
awk -F'\t' '
function row(name, n, zd, zt, zl) {
  printf "| %s | %d | %.1f | %.1f | %.1f | %.2f | %.2f |\n", name, n, zd / 1000, zt / 1000, zl / 1000, zt / zd, zt / zl
}
BEGIN {
  print "| file | bytes | d ms | t ms | l ms | t time / d time | t time / l time |"
  print "|---|--:|--:|--:|--:|--:|--:|"
}
{
  row($1, $2, $8, $13, $14)
  if ($1 !~ /^syn-/) {
    real++; n += $2; zd += $8; zt += $13; zl += $14
    if ($13 / $8 > worst) { worst = $13 / $8; worstName = $1 }
  }
}
END {
  if (!real) exit
  row("**real files**", n, zd, zt, zl)
  print ""
  printf "- testing, t time / d time: slowest real file %.2f (%s) (target: at most 1 on every real file)\n", worst, worstName
  printf "- listing, t time / l time over the real files: %.2f (target: at least 1.3)\n", zt / zl
}' "$results"
printf -- '- listings: all %d file(s) listed with their sizes, nothing written\n' "${#files[@]}"

if ((${#stage_targets[@]})); then
  if cmake --build "$build" -j "$(nproc)" --target "${stage_targets[@]}" >&2; then
    for target in "${stage_targets[@]}"; do
      printf '\n'
      if [[ $target == large_block_bench ]]; then
        printf 'One large block, one thread:\n\n'
        ZELK_CORPUS=$corpus ZELK_STAGE_RUNS=$runs taskset -c "${BENCH_CORE:-$(($(nproc) - 1))}" \
          "$build/bench/$target" ||
          die "$target failed"
        continue
      fi
      ZELK_CORPUS=$corpus ZELK_CORPUS_FILES="${files[*]}" ZELK_STAGE_RUNS=$runs \
        "$build/bench/$target" --benchmark_format=console --benchmark_color=false >"$work/$target.txt" 2>&1 ||
        die "$target failed: $(tail -n 5 "$work/$target.txt")"
      sed -n '/^|/,$p' "$work/$target.txt"
    done
  else
    say "bench: the stage benchmarks did not build; skipped"
  fi
fi

if [[ ${BENCH_PARALLEL:-1} != 0 ]]; then
  printf '\n'
  (unset ZELK_THREADS && BENCH_FILES="${files[*]}" "$repo/bench/parallel.sh" "$zelk" "$corpus" "$work") ||
    die "the thread tables failed"
  printf '\nPacking per file (speed-up over one thread, time over lbzip2 -9 -n N):\n\n'
  (unset ZELK_THREADS && BENCH_FILES="${files[*]}" "$repo/bench/pack_threads.sh" "$zelk" "$corpus" "$work") ||
    die "the per-file thread table failed"
fi

if [[ ${BENCH_BLOCK_TABLE:-1} != 0 ]]; then
  printf '\n'
  bash "$repo/bench/block_sizes.sh" "$zelk" "$corpus" "$work" ||
    die "the block-size table failed"
fi
