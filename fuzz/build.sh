#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz (or the directory given):
# fuzz/build.sh [DIR]. Each target is also a ctest test that runs a fixed number of inputs;
# fuzz/run.sh runs them for longer.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$dir" -DBRIVET_FUZZ=ON -DBRIVET_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"$(nproc)"
