#!/usr/bin/env bash
# Long fuzzing runs: fuzz/run.sh [SECONDS] [NAME...] builds the targets, then runs each one
# (all five by default) for SECONDS (default 300) from a corpus kept in build-fuzz/corpus,
# seeded from fuzz/seeds. A finding is written to build-fuzz/fuzz/ as NAME-crash-... and the
# script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
shift || true
names=("$@")
[ ${#names[@]} -eq 0 ] && names=(packet_fuzz init_fuzz attribute_fuzz server_fuzz command_fuzz)
fuzz/build.sh build-fuzz
status=0
for name in "${names[@]}"; do
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name for $seconds s"
  "build-fuzz/fuzz/$name" -max_total_time="$seconds" -max_len=4096 \
    -artifact_prefix="build-fuzz/fuzz/$name-" "$corpus" "fuzz/seeds/$name" 2>&1 |
    grep -E "^#[0-9]+ +DONE|^Done|ERROR|SUMMARY|does not hold" || true
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
done
exit "$status"
