#!/usr/bin/env bash
# make-corpus.sh — build the benchmark corpus: the files that bench/run.sh
# measures and `make test-large` round trips.
#
#   usage: bench/make-corpus.sh [DIR]
#   DIR defaults to ${XDG_CACHE_HOME:-$HOME/.cache}/zelk-corpus, outside the tree
#
# The corpus is real data that nobody on the project wrote, taken from pinned
# Debian packages (downloaded with `apt-get download` and unpacked into a
# scratch folder, so nothing on the system is installed or changed), plus
# synthetic stress cases generated from fixed seeds. Every file is cut to a
# fixed length from a fixed source, so the same bytes come out on every
# machine; the result is checked against the reference checksums at the end.
#
# Idempotent: a file that already exists is kept as it is. Delete a file to
# have it rebuilt. Files are written under a temporary name and renamed when
# complete, so an interrupted run leaves no half-written file behind.
#
# Needs: apt-get (Debian's lists; `apt-get update` runs if they are missing,
# which needs root), dpkg-deb, tar, xz, bzip2, perl with Digest::SHA, and
# coreutils. About 200 MB is downloaded; the corpus itself is about 280 MiB.
#
# Exit status: 0 when every file matches the reference, 2 when the corpus was
# built but some file differs (a pinned package version was no longer
# available, say): figures measured on it are then not comparable.

set -euo pipefail
export LC_ALL=C # byte-wise sorting of file lists, byte semantics everywhere

dir=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/zelk-corpus}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

MiB=$((1 << 20))

# Debian bookworm packages the real files come from, pinned to the versions
# in the main archive when the corpus was made.
declare -A PIN=(
  [linux-source-6.1]=6.1.176-1
  [perl-doc]=5.36.0-7+deb12u3
  [python3.11-doc]=3.11.2-6+deb12u8
  [g++-12]=12.2.0-14+deb12u1
  [wamerican-insane]=2020.12.07-2
  [wngerman]=20161207-11
  [wfrench]=1.2.7-2
  [unicode-cldr-core]=41-0.1
  [proj-data]=9.1.1-1
  [unicode-data]=15.0.0-1
)

# The files in the order they are built and listed in SHA256SUMS.
REAL=(linux-src.tar perl-pod.txt python-html.html cc1plus.elf words.txt
  cldr.xml proj.sqlite unihan.tsv)
SYNTHETIC=(syn-random.bin syn-onebyte.bin syn-period2.txt syn-period1000.bin
  syn-fibonacci.txt syn-twice4m.bin syn-dna.txt syn-sparse.bin)

say() { printf '%s\n' "$*" >&2; }
die() { say "make-corpus: $*"; exit 1; }

# Packages are unpacked into a scratch folder inside the corpus folder (it has
# room by construction). It goes when the script ends, and so does the file
# being written if the script stops before that file is complete.
scratch=$(mktemp -d "$dir/.scratch.XXXXXX")
partial=
trap 'rm -rf "$scratch" ${partial:+"$partial"}' EXIT

# apt-get download needs Debian's package lists; fetch them once if missing.
ensure_apt_lists() {
  apt-cache show perl-doc >/dev/null 2>&1 && return
  [[ $(id -u) -eq 0 ]] || die "Debian package lists are missing; run 'apt-get update' as root"
  say "apt-get update"
  apt-get update -q >&2
}

# unpack PKG: download the pinned version of PKG, unpack it into the scratch
# folder and print the folder that stands for the package's root (/).
unpack() {
  local pkg=$1 ver=${PIN[$1]} root
  root=$scratch/root-$pkg
  if [[ ! -d $root ]]; then
    ensure_apt_lists
    mkdir -p "$root.deb"
    # The sandbox user _apt can't write into our folder; download as ourselves.
    if ! (cd "$root.deb" && apt-get download -q -o APT::Sandbox::User="$(id -un)" "$pkg=$ver" >&2); then
      say "WARNING: $pkg=$ver is not available; taking the current version instead."
      say "WARNING: files built from $pkg will not match the reference checksums."
      (cd "$root.deb" && apt-get download -q -o APT::Sandbox::User="$(id -un)" "$pkg" >&2)
    fi
    dpkg-deb -x "$root.deb"/*.deb "$root"
    rm -rf "$root.deb"
  fi
  printf '%s\n' "$root"
}

# cut_to OFFSET LENGTH: copy LENGTH bytes of stdin, starting at byte OFFSET.
# The rest of the input is read and dropped, so that no producer upstream dies
# of a broken pipe and a real failure of one still stops the script.
cut_to() {
  tail -c +$(($1 + 1)) | { head -c "$2"; cat >/dev/null; }
}

# cat_sorted ROOT PATTERN DIR: concatenate the files matching PATTERN under
# ROOT/DIR in byte order of their paths.
cat_sorted() {
  (cd "$1" && find "$3" -type f -name "$2" -print0 | sort -z | xargs -0 cat)
}

# emit NAME LENGTH COMMAND...: run COMMAND into NAME, unless NAME already
# exists. LENGTH, when not empty, is the size the result must have.
emit() {
  local name=$1 length=$2 out=$dir/$1
  shift 2
  if [[ -e $out ]]; then
    say "keep   $name"
    return
  fi
  say "build  $name"
  partial=$out.part
  "$@" >"$partial"
  local size
  size=$(stat -c %s "$partial")
  [[ -z $length || $size -eq $length ]] || die "$name came out as $size bytes, not $length"
  mv "$partial" "$out"
  partial=
}

# ---------------------------------------------------------------- real data

# Source code: 32 MiB of the Linux 6.1 source tarball, starting at the header
# of its kernel/ directory (kernel/, lib/, mm/ and the start of net/: C code
# with tar headers), as a user would archive a source tree.
build_linux_src() {
  local root tarball block
  root=$(unpack linux-source-6.1)
  tarball=$root/usr/src/linux-source-6.1.tar.xz
  # tar -R prints the block number of every member header.
  block=$(xz -dc "$tarball" | tar -tR -f - |
    awk '$3 == "linux-source-6.1/kernel/" { sub(":", "", $2); print $2 }')
  [[ -n $block ]] || die "no kernel/ directory in $tarball"
  xz -dc "$tarball" | cut_to $((block * 512)) $((32 * MiB))
}

# English technical prose: every POD document of the Perl manual.
build_perl_pod() {
  cat_sorted "$(unpack perl-doc)" '*.pod' usr/share/perl
}

# HTML: the first 24 MiB of the Python 3.11 documentation's pages.
build_python_html() {
  cat_sorted "$(unpack python3.11-doc)" '*.html' usr/share/doc/python3.11/html |
    cut_to 0 $((24 * MiB))
}

# x86-64 code: GCC's C++ compiler proper, a large stripped executable.
build_cc1plus() {
  cat "$(unpack g++-12)/usr/lib/gcc/x86_64-linux-gnu/12/cc1plus"
}

# Word lists: sorted English, German and French dictionaries (UTF-8).
build_words() {
  cat "$(unpack wamerican-insane)/usr/share/dict/american-english-insane" \
    "$(unpack wngerman)/usr/share/dict/ngerman" \
    "$(unpack wfrench)/usr/share/dict/french"
}

# XML: the first 24 MiB of the Unicode CLDR locale data (multilingual UTF-8).
build_cldr() {
  cat_sorted "$(unpack unicode-cldr-core)" '*.xml' usr/share/unicode/cldr/common/main |
    cut_to 0 $((24 * MiB))
}

# A database: PROJ's SQLite database of coordinate reference systems.
build_proj_db() {
  cat "$(unpack proj-data)/usr/share/proj/proj.db"
}

# Tab-separated records: the first 24 MiB of the Unihan database.
build_unihan() {
  local root
  root=$(unpack unicode-data)
  (cd "$root" && find usr/share/unicode -name 'Unihan_*.txt.bz2' -print0 | sort -z |
    xargs -0 bzip2 -dc) | cut_to 0 $((24 * MiB))
}

# ---------------------------------------------------------------- synthetic

# Each synthetic file comes from one named generator below. Random bytes are
# SHA-256 in counter mode over a label, so they are the same on every machine.
# shellcheck disable=SC2016 # Perl code: its $ variables are Perl's own.
SYNTH_PL='
use strict; use warnings; use Digest::SHA qw(sha256);
my $MiB = 1 << 20;
sub random_bytes {
    my ($label, $n) = @_;
    my ($s, $i) = ("", 0);
    $s .= sha256("zelk-corpus:$label:" . $i++) while length($s) < $n;
    return substr($s, 0, $n);
}
my %gen = (
    # incompressible: 16 MiB of random bytes
    "syn-random.bin"     => sub { random_bytes("random", 16 * $MiB) },
    # one run: 16 MiB of the same byte
    "syn-onebyte.bin"    => sub { "a" x (16 * $MiB) },
    # period 2: "abab..."
    "syn-period2.txt"    => sub { "ab" x (8 * $MiB) },
    # period 1000: one random 1000-byte unit over and over, cut to 16 MiB
    "syn-period1000.bin" => sub {
        my $unit = random_bytes("period1000", 1000);
        substr($unit x (16 * $MiB / 1000 + 1), 0, 16 * $MiB) },
    # the Fibonacci word over {a, b}: S(n) = S(n-1) S(n-2), cut to 8 MiB
    "syn-fibonacci.txt"  => sub {
        my ($older, $old) = ("a", "ab");
        ($older, $old) = ($old, $old . $older) while length($old) < 8 * $MiB;
        substr($old, 0, 8 * $MiB) },
    # a 4 MiB random block written twice: a repeat at distance 4 MiB
    "syn-twice4m.bin"    => sub { random_bytes("twice", 4 * $MiB) x 2 },
    # DNA-like: 16 MiB of uniformly random A, C, G, T (two bits a byte)
    "syn-dna.txt"        => sub {
        my $s = random_bytes("dna", 16 * $MiB);
        my $acgt = "ACGT" x 64;   # byte value b becomes "ACGT"[b % 4]
        eval "\$s =~ tr/\\x00-\\xff/$acgt/; 1" or die $@;
        $s },
    # sparse: 16 MiB of zeros where each byte is random with chance 1/256
    "syn-sparse.bin"     => sub {
        my $keep = random_bytes("sparse-where", 16 * $MiB);
        $keep =~ tr/\x00-\xff/\xff\x00/;   # 0x00 -> keep (0xff), else 0x00
        $keep & random_bytes("sparse-what", 16 * $MiB) },
);
my $make = $gen{$ARGV[0]} or die "no generator for $ARGV[0]\n";
binmode STDOUT;
print $make->();
'

synth() { perl -e "$SYNTH_PL" "$1"; }

# -------------------------------------------------------------------- build

for tool in apt-get dpkg-deb tar xz bzip2 perl sha256sum; do
  command -v "$tool" >/dev/null || die "needs $tool"
done
perl -MDigest::SHA -e 1 2>/dev/null || die "needs perl's Digest::SHA (Debian package perl)"

emit linux-src.tar $((32 * MiB)) build_linux_src
emit perl-pod.txt "" build_perl_pod
emit python-html.html $((24 * MiB)) build_python_html
emit cc1plus.elf "" build_cc1plus
emit words.txt "" build_words
emit cldr.xml $((24 * MiB)) build_cldr
emit proj.sqlite "" build_proj_db
emit unihan.tsv $((24 * MiB)) build_unihan

for name in "${SYNTHETIC[@]}"; do
  emit "$name" "" synth "$name"
done

(cd "$dir" && sha256sum -- "${REAL[@]}" "${SYNTHETIC[@]}") >"$dir/SHA256SUMS"
cat "$dir/SHA256SUMS"

# ---------------------------------------------------------------- reference

# The checksums of the corpus as it was made; a file that differs was built
# from other bytes, and figures measured on it don't compare.
REFERENCE='
ba2c8196145d584ceaf40609b741b9e72f0f522022f31068dc457a2f8bb7a94f  linux-src.tar
6ffd305190cf43f54049046a6c306e67e522e777d6650c029c5f56c9722e0feb  perl-pod.txt
0075e9523d1212f308e105b94c0ad17f98d4778609e33e960ffdc2e2412c6afc  python-html.html
323f308b79cab3005857c1f3a103fd690eb1e8f044159929bad4e8526daee2bf  cc1plus.elf
b029695070a8b1d8cf70a9679178e18ed551f0ea9e676355da6bf0a3ad8f53cc  words.txt
e60d41240a211db2fe423cb802dad9a81c7aed8fc57487ee64942157d437afc1  cldr.xml
2cba929271a6c281f5a56805139e4601328e711dfd6e233fcb234c5209b59995  proj.sqlite
aa668e7410d8e85b2760081ef936ebdeb770d5f79da5ff90dcbeb8cac040783d  unihan.tsv
c22bd0c448fd756649bac730bde05111906bb88968b689495ba8769083f8c1c6  syn-random.bin
5b6ff2e19d0da0fe323061018fc381393492884e74af8296c81ab9cb2694783a  syn-onebyte.bin
af7dcc0457017b05ebb94b9ef9cdb1781c53f7e9682eeadcb620ceed0e40bf86  syn-period2.txt
cb524795e5f35537322c8cf4b6eb363f7cf2d311229e9860510ce7e3f9a43ba0  syn-period1000.bin
2451db7fa75a858f803a28e05629af56d8daa79465870f8a2d029f01bd4bf78d  syn-fibonacci.txt
8b2047b48915726c682976f787d679ba3f5b9c39e5f5db3f326744430233cd90  syn-twice4m.bin
249c886b117a26d8ac3b257175bf81a1509fa72225dad37ff31836ea393003c9  syn-dna.txt
dd448e14fae5cc5ad7eb9d4d9c6b4832204de7b40c25b9d7966dcd37e8b2f361  syn-sparse.bin
'
differ=0
while read -r sum name; do
  want=$(awk -v n="$name" '$2 == n { print $1 }' <<<"$REFERENCE")
  if [[ $want != "$sum" ]]; then
    say "DIFFERS from the reference: $name"
    differ=$((differ + 1))
  fi
done <"$dir/SHA256SUMS"
if ((differ)); then
  say "make-corpus: $differ file(s) differ from the reference corpus in $dir"
  exit 2
fi
say "make-corpus: all files match the reference corpus in $dir"
