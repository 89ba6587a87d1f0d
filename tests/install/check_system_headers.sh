#!/usr/bin/env bash
# Only src/platform includes system headers: elsewhere in src/ an include in
# angle brackets is a C++ standard header, the public headers or a
# compiler's intrinsics.
#   check_system_headers.sh SOURCE_DIR
set -euo pipefail
cd "$1"
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<[^>]*[./][^>]*>' src \
          --include='*.cpp' --include='*.h' |
        grep -v '^src/platform/' |
        grep -vE '<(zelk|zelk_version|[a-z]*intrin)\.h>' || true)
if [ -n "$found" ]; then
  echo "system headers outside src/platform:"
  echo "$found"
  exit 1
fi
echo ok
