#!/usr/bin/env bash
# Installs a build into a scratch prefix and packages it: the program and its manual page
# land where a Linux user looks for them, in the tree and in the Debian package.
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in bin/brivet share/man/man1/brivet.1; do
  [ -f "$scratch/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
[ -x "$scratch/prefix/bin/brivet" ] || { echo "bin/brivet is not executable"; exit 1; }
"$scratch/prefix/bin/brivet" --version | grep -q "Brivet-MS: 2.32" || { echo "installed program does not run"; exit 1; }

if ! command -v dpkg-deb >/dev/null; then
  echo "dpkg-deb is not installed: the Debian package is not built"
  exit 0
fi
(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null)
deb="$(ls "$scratch"/package/brivet_*.deb)"
contents="$(dpkg-deb -c "$deb")"
for f in ./usr/bin/brivet ./usr/share/man/man1/brivet.1; do
  grep -q " $f\$" <<<"$contents" || { echo "not in the package: $f"; echo "$contents"; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = brivet ] || { echo "wrong package name"; exit 1; }
echo "installed and packaged: $(basename "$deb")"
