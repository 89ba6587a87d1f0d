#!/usr/bin/env bash
# Every include in src/ keeps to the layers: a file includes headers of its
# own layer and of the layers below it, never of one above. From the bottom:
#   platform <- coder <- transform <- archive <- capi, cli
# (the C interface and the command both sit on the library front; neither
# includes the other)
# (src/transform/fallback belongs to transform). The library's interface
# (include/: zelk.h, zelk_version.h) is included by archive and cli, and
# below them only by the list of fixed failures, whose Failure every layer
# throws.
#   check_layers.sh SOURCE_DIR
# Each rule below is a function that prints its violations as
# "file: what it includes"; a new rule is one more function in `rules`.
set -uo pipefail
source_dir=$1
cd "$source_dir" || exit 1

layers=(platform coder transform archive capi cli)
interface_below_archive=(src/platform/failures.h src/platform/failures.cpp)

rank() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}

# Every include of src/ as "file<TAB>layer<TAB>quoted|angled<TAB>header".
includes() {
  local file layer
  for file in $(find src -name '*.h' -o -name '*.cpp' | sort); do
    layer=${file#src/}
    layer=${layer%%/*}
    sed -n -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]+)[>"].*/\1\2/p' "$file" |
      while IFS= read -r include; do
        case $include in
          \"*) printf '%s\t%s\tquoted\t%s\n' "$file" "$layer" "${include#\"}" ;;
          \<*) printf '%s\t%s\tangled\t%s\n' "$file" "$layer" "${include#<}" ;;
        esac
      done
  done
}

# A quoted include names a header by its layer folder; that layer is the
# file's own or one below it.
rule_layers_run_down() {
  local file layer kind header own theirs
  while IFS=$'\t' read -r file layer kind header; do
    case $header in zelk.h | zelk_version.h) continue ;; esac
    [ "$kind" = quoted ] || continue
    own=$(rank "$layer")
    theirs=$(rank "${header%%/*}")
    if [ "$own" -lt 0 ]; then
      echo "$file: lies in no layer"
    elif [ "$theirs" -lt 0 ]; then
      echo "$file: includes \"$header\", which lies in no layer"
    elif [ "$theirs" -gt "$own" ]; then
      echo "$file: includes \"$header\" of ${header%%/*}, a layer above $layer"
    fi
  done <<<"$all"
}

# The library's interface: archive and cli, and the failures list below them.
rule_interface_above_transform() {
  local file layer kind header allowed
  while IFS=$'\t' read -r file layer kind header; do
    case $header in zelk.h | zelk_version.h) ;; *) continue ;; esac
    [ "$(rank "$layer")" -ge "$(rank archive)" ] && continue
    allowed=no
    for exception in "${interface_below_archive[@]}"; do
      [ "$file" = "$exception" ] && allowed=yes
    done
    [ "$allowed" = yes ] || echo "$file: includes $header, the library's interface, below archive"
  done <<<"$all"
}

# The command and the C interface stand side by side on the library front.
rule_cli_and_capi_apart() {
  local file layer kind header
  while IFS=$'\t' read -r file layer kind header; do
    [ "$kind" = quoted ] || continue
    case "$layer:${header%%/*}" in
      cli:capi | capi:cli) echo "$file: includes \"$header\"; the command and the C interface are apart" ;;
    esac
  done <<<"$all"
}

rules=(rule_layers_run_down rule_interface_above_transform rule_cli_and_capi_apart)

all=$(includes)
[ -n "$all" ] || { echo "FAIL: no includes found below $source_dir/src"; exit 1; }
violations=""
for rule in "${rules[@]}"; do
  found=$("$rule")
  [ -z "$found" ] || violations+="$found"$'\n'
done
if [ -n "$violations" ]; then
  printf 'FAIL: includes that run against the layers:\n%s' "$violations"
  exit 1
fi
echo "every include keeps to the layers"
