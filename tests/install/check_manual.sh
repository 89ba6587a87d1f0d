#!/usr/bin/env bash
# The manual page renders without a single warning from groff or mandoc, and
# documents every message that the program's sources can print.
#   check_manual.sh MANUAL_PAGE SOURCE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
page=$1
sources=$2

command -v groff >/dev/null || fail "groff not found: install the Debian package groff-base"
command -v mandoc >/dev/null || fail "mandoc not found: install the Debian package mandoc"

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed:\n$warnings"
[ -z "$warnings" ] || fail "groff warns:\n$warnings"
warnings=$(mandoc -Tlint -Wstyle "$page" 2>&1) || fail "mandoc lint:\n$warnings"
[ -z "$warnings" ] || fail "mandoc lint:\n$warnings"

# Messages are the string literals that begin with "\n" and a capital letter,
# up to a conversion or the next line break; the page has them without font
# changes.
messages=$(grep -rohE --include='*.cpp' --include='*.h' '"\\n[A-Z][^"%\\]*' "$sources" |
  sed -e 's/^"\\n//' -e 's/ *$//' | sort -u)
[ -n "$messages" ] || fail "found no messages in $sources"
text=$(sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\&//g' "$page")
undocumented=""
while IFS= read -r message; do
  grep -qF -- "$message" <<<"$text" || undocumented+="$message\n"
done <<<"$messages"
[ -z "$undocumented" ] || fail "messages missing from the manual page:\n$undocumented"
