#!/usr/bin/env bash
# Installs the build into a fresh prefix, then uses only what was installed:
# the zelk command on a round trip, with the version in its banner and its
# manual page, and the example programs compiled against the installed headers
# and library, once by the compiler alone and once through the installed
# CMake package.
#   check_install.sh BUILD_DIR SOURCE_DIR VERSION    (compiler and flags from CXX, CXXFLAGS)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
take_build_arguments "$@"
prefix=$work/prefix
install_tree "$build" "$prefix"

for installed in bin/zelk share/man/man1/zelk.1 include/zelk.h include/zelk_version.h \
    lib/libzelk.a lib/cmake/zelk/zelkConfig.cmake lib/cmake/zelk/zelkConfigVersion.cmake \
    lib/pkgconfig/zelk.pc; do
  [ -e "$prefix/$installed" ] || fail "$installed is not installed"
done
headers=$(cd "$prefix/include" && find . -type f | sort | tr '\n' ' ')
[ "$headers" = "./zelk.h ./zelk_c.h ./zelk_version.h " ] ||
  fail "other headers than zelk.h, zelk_c.h and zelk_version.h are installed:\n$headers"
page=$prefix/share/man/man1/zelk.1
cmp "$source_dir/man/zelk.1" "$page"
head -n 1 "$page" | grep -qF "\"zelk $version\"" || fail "the manual page is not the one of version $version"
grep -qF "Zelk v${version}beta" "$page" || fail "the manual page does not show the banner of version $version"

zelk=$prefix/bin/zelk
mkdir "$work/data" "$work/restored"
cd "$work/data"
read -ra files <<<"$(make_sample_files)"
"$zelk" e ../samples.zk "${files[@]}" </dev/null >../pack.out || fail "packing failed:\n$(cat ../pack.out)"
grep -qF 'Total time: ' ../pack.out || fail "packing printed no total time:\n$(cat ../pack.out)"
[ "$(head -n 1 ../pack.out | cut -f 1)" = "Zelk v${version}beta" ] ||
  fail "the banner does not name version $version:\n$(head -n 1 ../pack.out)"
(cd ../restored && "$zelk" d ../samples.zk </dev/null >../unpack.out) ||
  fail "unpacking failed:\n$(cat ../unpack.out)"
expect_restored ../restored "${files[@]}"

# The statuses as a shell sees them: -1 and -2 arrive as 255 and 254.
status=0
"$zelk" </dev/null >/dev/null || status=$?
[ "$status" -eq 255 ] || fail "a usage error ended with status $status, not 255"
printf 'not an archive' >../bogus.zk
status=0
"$zelk" d ../bogus.zk </dev/null >/dev/null || status=$?
[ "$status" -eq 254 ] || fail "an invalid signature ended with status $status, not 254"

"$cxx" -std=c++17 "${cxxflags[@]}" -I"$prefix/include" "$source_dir/examples/pack_and_unpack.cpp" \
  -L"$prefix/lib" -lzelk -o "$work/example-direct" || fail "the example does not build against $prefix"
bash "$here/check_example.sh" "$work/example-direct"
"$cxx" -std=c++17 "${cxxflags[@]}" -I"$prefix/include" "$source_dir/examples/pack_from_memory.cpp" \
  -L"$prefix/lib" -lzelk -o "$work/memory-example" ||
  fail "the memory example does not build against $prefix"
bash "$here/check_memory_example.sh" "$work/memory-example"

cmake -S "$source_dir/examples" -B "$work/example-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${CXXFLAGS:-}" >"$work/example.log" 2>&1 &&
  cmake --build "$work/example-build" >>"$work/example.log" 2>&1 ||
  fail "the example does not build through find_package(zelk):\n$(cat "$work/example.log")"
bash "$here/check_example.sh" "$work/example-build/pack_and_unpack"
bash "$here/check_memory_example.sh" "$work/example-build/pack_from_memory"
