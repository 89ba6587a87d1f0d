#!/usr/bin/env bash
# The Windows program under wine against the Linux one: the same names and
# contents give the same archive bytes and the same standard output on both,
# an archive written by either restores under the other to the same files
# (UTF-8 names included), and Ctrl-C (wine hands SIGINT to the console
# control handler) stops a pack and an unpack with status 130, no
# temporary file, and the earlier archive and restored file as they were.
#   check_windows.sh LINUX_ZELK WINDOWS_ZELK
set -euo pipefail
linux=$1
windows=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v wine >/dev/null || { echo "skipped: needs wine (install the Debian package wine64)"; exit 77; }
[ -x "$linux" ] || { echo "skipped: needs the Linux build's zelk at $linux (make test-windows builds it)"; exit 77; }
export WINEDEBUG=-all
win() { wine "$windows" "$@"; }
masked() { sed -E 's/[0-9]+ms/#ms/g'; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in/sub/deeper"
cd "$work/in"
head -c 300000 /dev/urandom >random.bin
seq 1 200000 >numbers.txt
printf 'caf\xc3\xa9 \xf0\x9f\x98\x80\n' >"caf$(printf '\xc3\xa9')-$(printf '\xf0\x9f\x98\x80').txt"
printf 'below\n' >sub/deeper/file.txt
: >empty
names=(random.bin numbers.txt "caf$(printf '\xc3\xa9')-$(printf '\xf0\x9f\x98\x80').txt" sub/deeper/file.txt empty missing)

for block in "" -b64k; do
  "$linux" e $block ../linux.zk "${names[@]}" >../linux.out || [ $? -eq 254 ]
  win e $block ../windows.zk "${names[@]}" >../windows.out || [ $? -eq 254 ]
  cmp ../linux.zk ../windows.zk || fail "the archives differ (${block:-default block})"
  [ "$(masked <../linux.out)" = "$(masked <../windows.out)" ] ||
    fail "standard output differs (${block:-default block}): $(diff <(masked <../linux.out) <(masked <../windows.out) | head)"
  ! grep -q $'\r' ../windows.out || fail "the Windows program's output has a carriage return"
done

# Each program restores what the other packed.
mkdir ../by-windows ../by-linux
(cd ../by-windows && win d ../linux.zk >out.txt)
(cd ../by-linux && "$linux" d ../windows.zk >out.txt)
rm ../by-windows/out.txt ../by-linux/out.txt
diff -r ../by-windows ../by-linux || fail "the restored trees differ"
for name in "${names[@]:0:5}"; do
  cmp "$name" "../by-windows/_$name" || fail "_$name differs from $name"
done

# Ctrl-C while packing and while unpacking.
cd "$work"
head -c 40000000 /dev/urandom >big
: >empty-input
win e earlier.zk empty-input >/dev/null
cp earlier.zk earlier.copy
interrupt() {  # interrupt DIRECTORY TEMPORARY_GLOB ARGS...: runs, waits for the file, sends SIGINT
  local dir=$1 pattern=$2
  shift 2
  (cd "$dir" && exec wine "$windows" "$@" >"$work/interrupted.out") &
  local runner=$! tries=0
  until compgen -G "$dir/$pattern" >/dev/null; do
    sleep 0.05
    tries=$((tries + 1))
    [ $tries -lt 400 ] || fail "no temporary file appeared for $*"
  done
  sleep 0.3
  kill -INT "$(pgrep -f "zelk.exe $1" | head -1)"
  local status=0
  wait "$runner" || status=$?
  [ $status -eq 130 ] || fail "interrupted $1 ended with $status, not 130: $(cat "$work/interrupted.out")"
  [ "$(tail -c 12 "$work/interrupted.out")" = $'\nInterrupted' ] || fail "no Interrupted message"
  ! compgen -G "$dir/$pattern" >/dev/null || fail "a temporary file was left: $(ls -a "$dir")"
}
interrupt "$work" '.earlier.zk.zelk-*' e -b8m earlier.zk big
cmp earlier.zk earlier.copy || fail "the earlier archive changed"
"$linux" e -b8m big.zk big >/dev/null
mkdir out
printf 'an earlier _big' >out/_big
interrupt "$work/out" '._big.zelk-*' d ../big.zk
[ "$(cat out/_big)" = "an earlier _big" ] || fail "the earlier _big changed"
echo ok
