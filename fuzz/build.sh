#!/usr/bin/env bash
# Builds the packet fuzzer with clang's libFuzzer: fuzz/build.sh, then
# ./build-fuzz/packet_fuzz -max_total_time=60 (not part of the test suite).
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build-fuzz
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
  fuzz/packet_fuzz.cpp src/protocol/*.cpp src/settings/*.cpp src/platform/*.cpp \
  -o build-fuzz/packet_fuzz
