#!/usr/bin/env bash
# The manual page documents every message that the program's sources can
# print.
#   check_manual.sh MANUAL_PAGE SOURCE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
page=$1
sources=$2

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
