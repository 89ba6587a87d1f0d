#!/usr/bin/env bash
# thread_identity.sh ZELK CORPUS WORK: packs every corpus file at every
# block size with every thread count and checks that each archive is
# byte-identical to the one-thread archive (cmp); exits non-zero if any
# differs. Prints one line per file and block size.
#
# Environment: IDENTITY_BLOCKS ("1m 4m 64m 256m" by default),
# IDENTITY_THREADS ("2 3 8 15"), IDENTITY_FILES (all corpus files),
# IDENTITY_CORES (a taskset list for the runs, none by default).
set -euo pipefail
export LC_ALL=C

zelk=$(realpath "$1")
corpus=$2
work=$3/identity
blocks=${IDENTITY_BLOCKS:-1m 4m 64m 256m}
threads=${IDENTITY_THREADS:-2 3 8 15}
pin=()
[[ -n ${IDENTITY_CORES:-} ]] && pin=(taskset -c "$IDENTITY_CORES")
if [[ -n ${IDENTITY_FILES:-} ]]; then
  read -r -a files <<<"$IDENTITY_FILES"
else
  mapfile -t files < <(awk '{ print $2 }' "$corpus/SHA256SUMS")
fi
rm -rf "$work"
mkdir -p "$work"
differ=0
for f in "${files[@]}"; do
  for b in $blocks; do
    ZELK_THREADS=1 "${pin[@]}" "$zelk" e "-b$b" "$work/1.zk" "$corpus/$f" >/dev/null
    line="$f -b$b:"
    for n in $threads; do
      ZELK_THREADS=$n "${pin[@]}" "$zelk" e "-b$b" "$work/$n.zk" "$corpus/$f" >/dev/null
      if cmp -s "$work/1.zk" "$work/$n.zk"; then
        line+=" $n=same"
      else
        line+=" $n=DIFFERS"
        differ=1
      fi
      rm -f "$work/$n.zk"
    done
    echo "$line"
  done
done
rm -rf "$work"
exit "$differ"
