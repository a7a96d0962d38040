#!/usr/bin/env bash
# Builds and runs every test twice: an optimised build, then one with AddressSanitizer and
# UndefinedBehaviorSanitizer; then builds the fuzz targets with clang and runs each for a
# fixed number of inputs. Fails when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs="${BRIVET_JOBS:-$(nproc)}"
for variant in release sanitize; do
  dir="build-test-$variant"
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [ "$variant" = sanitize ] && flags+=(-DBRIVET_SANITIZE=ON)
  echo "== $variant build"
  cmake -S . -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== $variant tests"
  ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 120
done
# The fuzz targets, each run for a short fixed number of inputs (fuzz/run.sh runs longer).
echo "== fuzz build"
fuzz/build.sh build-test-fuzz
echo "== fuzz runs"
ctest --test-dir build-test-fuzz --output-on-failure -j"$jobs" --timeout 300
