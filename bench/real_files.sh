# Sourced by the thread benchmarks: sets files to the real corpus files
# (BENCH_FILES, or every file of $corpus/SHA256SUMS but the syn-* stress
# cases, which say nothing of speed-ups) and counts to the thread counts of
# BENCH_THREADS ("1 2 4 8") that fit on the cores from $first on.
if [[ -n ${BENCH_FILES:-} ]]; then
  read -r -a listed <<<"$BENCH_FILES"
else
  mapfile -t listed < <(awk '{ print $2 }' "$corpus/SHA256SUMS")
fi
files=()
for f in "${listed[@]}"; do [[ $f == syn-* ]] || files+=("$f"); done
counts=()
for n in ${BENCH_THREADS:-1 2 4 8}; do ((first + n <= cores)) && counts+=("$n"); done
