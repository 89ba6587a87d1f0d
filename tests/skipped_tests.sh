#!/usr/bin/env bash
# skipped_tests.sh BUILD_DIR: after a ctest run in BUILD_DIR, names each
# Debian package that skipped tests asked for, with those tests. A skipped
# test says what it needs as "(install the Debian package NAME)". Prints
# nothing when no test asked for a package.
set -euo pipefail
log=$1/Testing/Temporary/LastTest.log
[[ -f $log ]] || exit 0
awk '
/^[0-9]+\/[0-9]+ Test: / { test = $3 }
match($0, /\(install the Debian package [^ )]+\)/) {
  package = substr($0, RSTART + 28, RLENGTH - 29)
  if (!((test, package) in seen)) {
    seen[test, package] = 1
    if (!(package in count)) order[++packages] = package
    count[package]++
    if (count[package] <= 3) names[package] = names[package] (count[package] > 1 ? ", " : "") test
  }
}
END {
  if (!packages) exit
  print "Skipped for want of a Debian package (apt-get install it to run them):"
  for (i = 1; i <= packages; i++) {
    p = order[i]
    printf "  %s: %d test%s (%s%s)\n", p, count[p], (count[p] > 1 ? "s" : ""), names[p],
      (count[p] > 3 ? ", ..." : "")
  }
}' "$log"
