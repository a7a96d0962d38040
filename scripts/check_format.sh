#!/usr/bin/env bash
# Fails, naming the files, when a C++ source or header in the repository differs from what
# clang-format makes of it with the repository's .clang-format. Fix with: clang-format -i FILE
set -uo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is not installed" >&2; exit 1; }
bad=()
while IFS= read -r f; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done < <(git ls-files -- '*.cpp' '*.h' 2>/dev/null || find src tests bench -name '*.cpp' -o -name '*.h')
if [ ${#bad[@]} -ne 0 ]; then
  echo "Not formatted with clang-format:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "all sources formatted"
