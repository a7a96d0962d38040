#!/usr/bin/env bash
# Installs what the build needs (a compiler and CMake), builds brivet into build/ and
# starts it with the given arguments. Afterwards ./build/brivet starts it without a build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIVET_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target brivet
exec ./build/brivet "$@"
