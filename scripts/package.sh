#!/usr/bin/env bash
# Builds an optimised brivet and a Debian package of it and its manual page
# (build-package/brivet_VERSION_ARCH.deb); install it with: apt-get install ./that.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DBRIVET_TESTS=OFF >/dev/null
cmake --build build-package -j"$(nproc)" --target brivet
(cd build-package && cpack -G DEB)
ls build-package/brivet_*.deb
