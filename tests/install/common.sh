# Shared by the installation checks: failing with a reason, naming what a
# skipped check needs, taking the arguments, installing a build, checking the
# version a program reports, and the files that every round trip packs.

fail() {
  printf 'FAIL: %b\n' "$*" >&2
  exit 1
}

# The exit status that ctest reports as skipped (ZELK_SKIPPED in
# tests/CMakeLists.txt).
skipped=77

# need TOOL PACKAGE: says that the check needs TOOL, from the Debian package
# PACKAGE; the caller then exits with $skipped.
need() {
  printf 'skipped: needs %s (install the Debian package %s)\n' "$1" "$2"
}

# take_build_arguments BUILD_DIR SOURCE_DIR VERSION: sets build, source_dir
# and version, the compiler cxx and its flags cxxflags (from CXX and
# CXXFLAGS), and work, a scratch folder that goes when the check ends.
take_build_arguments() {
  build=$(realpath "$1")
  source_dir=$(realpath "$2")
  version=$3
  cxx=${CXX:-c++}
  read -ra cxxflags <<<"${CXXFLAGS:-}"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# install_tree BUILD_DIR PREFIX: installs the build under PREFIX.
install_tree() {
  cmake --install "$1" --prefix "$2" >"$2.log" 2>&1 || fail "cmake --install failed:\n$(cat "$2.log")"
}

# expect_version PROGRAM VERSION: PROGRAM, built from version_program.cpp,
# reports VERSION from the header and from the library.
expect_version() {
  local reported major_minor
  reported=$("$1") || fail "$1 failed"
  major_minor=$(cut -d. -f1,2 <<<"$2")
  [ "$reported" = "$2 $2 $major_minor" ] || fail "$1 reports \"$reported\", not version $2"
}

# Writes into the current directory: a text of two 1 MiB blocks inside a
# subdirectory, a short file and an empty one. Prints their names.
make_sample_files() {
  mkdir -p notes
  seq 1 200000 > notes/numbers.txt
  printf 'zelk\n' > short.txt
  : > empty
  echo notes/numbers.txt short.txt empty
}

# Each named file must have come back as <directory>/_<name>.
expect_restored() {
  local directory=$1
  shift
  for name in "$@"; do
    cmp -- "$name" "$directory/_$name" || fail "$name did not come back as $directory/_$name"
  done
}
