#!/usr/bin/env bash
# Builds the tree with a shared library (-DBUILD_SHARED_LIBS=ON), installs
# it into a fresh prefix and checks it: the library is named for the version
# of its C interface and exports the public interfaces alone, each symbol
# with its version; the installed zelk has the codec linked in and runs on
# its own; programs built against the shared library, C++ and C99, by the
# compiler alone and through the installed CMake package, run with it.
#   check_shared.sh SOURCE_DIR VERSION C_ABI   (compilers from CXX and CC)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
source_dir=$(realpath "$1")
version=$2
c_abi=$3
cxx=${CXX:-c++}
cc=${CC:-cc}
# A build of its own: flags meant for the tree under test (a sanitizer's,
# say) stay out of it.
unset CXXFLAGS
soversion=$c_abi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DZELK_TESTS=OFF -DZELK_BENCH=OFF -DCMAKE_CXX_COMPILER="$cxx" >"$work/build.log" 2>&1 &&
  cmake --build "$work/build" -j "$(nproc)" >>"$work/build.log" 2>&1 ||
  fail "the shared build failed:\n$(tail -n 30 "$work/build.log")"
prefix=$work/prefix
install_tree "$work/build" "$prefix"

library=$prefix/lib/libzelk.so.$soversion
[ -f "$library" ] && [ -L "$prefix/lib/libzelk.so" ] || fail "no $library with its link libzelk.so"
[ ! -e "$prefix/lib/libzelk.a" ] || fail "a shared build installed libzelk.a too"
soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "libzelk.so.$soversion" ] || fail "the library's soname is '$soname'"
# Every symbol has a version: the C interface's ZELK_<C_ABI>, the C++
# interface's ZELK_CXX_<VERSION>, which changes with every version.
versioned=$(nm -D --defined-only --with-symbol-versions "$library" | awk '$2 != "A" { print $3 }')
unversioned=$(grep -vE '@@ZELK_' <<<"$versioned" || true)
[ -z "$unversioned" ] || fail "symbols without a version:\n$unversioned"
c_exported=$(grep -E '^zelk_' <<<"$versioned" | sort)
c_interface=$(grep -oE 'ZELK_C_API [^;(]*\(' "$source_dir/include/zelk_c.h" | grep -v __attribute__ |
  sed -E "s/.*[ *]([a-z0-9_]+)\($/\1@@ZELK_$c_abi/" | sort -u)
[ "$c_exported" = "$c_interface" ] ||
  fail "the library exports more or less than its C interface:\n$c_exported"
cxx_versioned=$(grep -vE '^zelk_' <<<"$versioned")
wrong=$(grep -vF "@@ZELK_CXX_$version" <<<"$cxx_versioned" || true)
[ -z "$wrong" ] || fail "C++ symbols not of version ZELK_CXX_$version:\n$wrong"
exported=$(nm -D --defined-only -C "$library" | awk '$2 != "A"' | cut -d ' ' -f 3- |
  grep -v '^zelk_' | sed -e 's/@@.*//' -e 's/(.*//' -e 's/\[abi:[a-z0-9]*\]//' | sort)
# The C++ interface: every function that zelk.h marks ZELK_API, and the
# failure class's type information.
interface=$({
  printf '%s\n' 'typeinfo for zelk::Failure' 'typeinfo name for zelk::Failure' 'vtable for zelk::Failure'
  tr '\n' ' ' <"$source_dir/include/zelk.h" | grep -oE 'ZELK_API [^;{(]*\(' |
    grep -vE '^ZELK_API (class|struct|__attribute__)' | sed -E 's/.*[ *&]([A-Za-z0-9_]+)\($/zelk::\1/'
} | sort -u)
[ "$exported" = "$interface" ] || fail "the library exports more or less than its C++ interface:\n$exported"

# needs BINARY LIBRARY: whether BINARY loads LIBRARY.
needs() { readelf -d "$1" | grep -qF "Shared library: [$2]"; }

zelk=$prefix/bin/zelk
! needs "$zelk" "libzelk.so.$soversion" || fail "the installed zelk loads the shared library"
mkdir "$work/data" "$work/restored"
cd "$work/data"
read -ra files <<<"$(make_sample_files)"
"$zelk" e ../samples.zk "${files[@]}" </dev/null >/dev/null || fail "the installed zelk cannot pack"
(cd ../restored && "$zelk" d ../samples.zk </dev/null >/dev/null) || fail "the installed zelk cannot unpack"
expect_restored ../restored "${files[@]}"

linked=(-I"$prefix/include" -L"$prefix/lib" -lzelk -Wl,-rpath,"$prefix/lib")
"$cxx" -std=c++17 "$here/version_program.cpp" "${linked[@]}" -o "$work/version" ||
  fail "the version program does not build against the shared library"
needs "$work/version" "libzelk.so.$soversion" || fail "the version program does not load the library"
expect_version "$work/version" "$version"
"$cxx" -std=c++17 "$source_dir/examples/pack_and_unpack.cpp" "${linked[@]}" -o "$work/example" ||
  fail "the example does not build against the shared library"
bash "$here/check_example.sh" "$work/example"

# The C interface from C99, warnings as errors: the installed header is C.
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror "$source_dir/examples/pack_and_unpack_c.c" \
  "${linked[@]}" -o "$work/c_example" || fail "the C example does not build with $cc -std=c99"
needs "$work/c_example" "libzelk.so.$soversion" || fail "the C example does not load the library"
bash "$here/check_c_example.sh" "$work/c_example"

cmake -S "$source_dir/examples" -B "$work/example-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" >"$work/example.log" 2>&1 &&
  cmake --build "$work/example-build" >>"$work/example.log" 2>&1 ||
  fail "the example does not build through find_package(zelk):\n$(cat "$work/example.log")"
needs "$work/example-build/pack_and_unpack" "libzelk.so.$soversion" ||
  fail "the example built through find_package(zelk) does not load the shared library"
bash "$here/check_example.sh" "$work/example-build/pack_and_unpack"
needs "$work/example-build/pack_and_unpack_c" "libzelk.so.$soversion" ||
  fail "the C example built through find_package(zelk) does not load the shared library"
bash "$here/check_c_example.sh" "$work/example-build/pack_and_unpack_c"
