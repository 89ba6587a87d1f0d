#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds against it through the
# installed pkg-config file alone: the example program round trips, a
# program sees the build's version in the header and in the library, and
# pkg-config reports that version.
#   check_pkg_config.sh BUILD_DIR SOURCE_DIR VERSION    (compiler and flags from CXX, CXXFLAGS)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
command -v pkg-config >/dev/null || { need pkg-config pkgconf; exit "$skipped"; }
take_build_arguments "$@"

# Installed under one prefix, then moved: the file must not name the prefix.
install_tree "$build" "$work/installed"
mv "$work/installed" "$work/prefix"
export PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig

reported=$(pkg-config --modversion zelk) || fail "pkg-config does not find zelk"
[ "$reported" = "$version" ] || fail "pkg-config reports version $reported, not $version"
read -ra flags <<<"$(pkg-config --cflags --libs zelk)"

"$cxx" -std=c++17 "${cxxflags[@]}" "$source_dir/examples/pack_and_unpack.cpp" "${flags[@]}" \
  -o "$work/example" || fail "the example does not build with pkg-config's flags: ${flags[*]}"
bash "$here/check_example.sh" "$work/example"

"$cxx" -std=c++17 "${cxxflags[@]}" "$here/version_program.cpp" "${flags[@]}" -o "$work/version" ||
  fail "the version program does not build with pkg-config's flags: ${flags[*]}"
expect_version "$work/version" "$version"

# The C example: compiled as C99 against the installed header, linked by the
# C++ compiler, which brings the C++ runtime that the static library needs.
"${CC:-cc}" -std=c99 -pedantic -Wall -Wextra -Werror "${cxxflags[@]}" \
  -c "$source_dir/examples/pack_and_unpack_c.c" $(pkg-config --cflags zelk) -o "$work/c_example.o" ||
  fail "the C example does not compile as C99 with pkg-config's flags"
"$cxx" "${cxxflags[@]}" "$work/c_example.o" "${flags[@]}" -o "$work/c_example" ||
  fail "the C example does not link with pkg-config's flags: ${flags[*]}"
bash "$here/check_c_example.sh" "$work/c_example"
