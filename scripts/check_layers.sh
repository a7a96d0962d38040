#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own, or when a file outside
# src/platform includes an operating-system header (a <name.h> one). Each folder of src/ may
# include its own headers and those of the folders its line below names; a new folder must
# be given a line before it builds in. Run from the test suite; also by hand.
set -uo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root/src" || exit 1

# folder: the folders below it that it may include.
declare -A allowed=(
  [platform]=""
  [settings]="platform"
  [parser]="settings platform"
  [protocol]="settings platform"
  [logs]="settings platform"
  [terminal]="logs protocol parser settings platform"
  [transfer]="logs protocol parser settings platform"
  [script]="terminal logs protocol parser settings platform"
  [server]="transfer logs protocol parser settings platform"
  [commands]="server transfer script terminal logs protocol parser settings platform"
  [main]="commands server transfer script terminal logs protocol parser settings platform"
)

status=0
while IFS= read -r file; do
  folder="${file%/*}"
  if [[ ! -v allowed[$folder] ]]; then
    echo "$file: folder $folder has no place in the layer table of $0"
    status=1
    continue
  fi
  while IFS=: read -r line header; do
    if [[ "$header" == "<"* ]]; then
      if [[ "$folder" != platform ]]; then
        echo "src/$file:$line: includes $header; only src/platform includes system headers"
        status=1
      fi
      continue
    fi
    [[ "$header" == */* ]] || continue
    target="${header%/*}"
    [[ "$target" == "$folder" ]] && continue
    if [[ ! " ${allowed[$folder]} " == *" $target "* ]]; then
      echo "src/$file:$line: includes $header; $folder may include only: ${allowed[$folder]:-nothing but itself}"
      status=1
    fi
  done < <(awk 'match($0, /^[ \t]*#[ \t]*include[ \t]*"[^"]+"/) {
      h = substr($0, RSTART, RLENGTH); sub(/^[^"]*"/, "", h); sub(/"$/, "", h); print FNR ":" h }
    match($0, /^[ \t]*#[ \t]*include[ \t]*<[^>]+\.h>/) {
      h = substr($0, RSTART, RLENGTH); sub(/^[^<]*/, "", h); print FNR ":" h }' "$file")
done < <(find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort)
[ "$status" -eq 0 ] && echo "every include points down the layers"
exit "$status"
