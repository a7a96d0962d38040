#!/usr/bin/env bash
# Installs what the build needs, builds brivet and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIVET_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target brivet
exec ./build/brivet "$@"
