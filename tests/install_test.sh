#!/usr/bin/env bash
# Installs a build into a scratch prefix and packages it: the program, its manual page and
# its copyright and changelog land where a Linux user looks for them, in the tree and in
# the Debian package, which lintian passes without an error.
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in bin/brivet share/man/man1/brivet.1.gz share/doc/brivet/copyright \
  share/doc/brivet/changelog.gz; do
  [ -f "$scratch/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
[ -x "$scratch/prefix/bin/brivet" ] || { echo "bin/brivet is not executable"; exit 1; }
# Each output is taken whole before it is searched: with pipefail, a writer that meets a
# reader gone after its first match (grep -q) would fail the test by SIGPIPE.
version="$("$scratch/prefix/bin/brivet" --version)" || { echo "installed program does not run"; exit 1; }
grep -q "Brivet-MS: 2.32" <<<"$version" || { echo "installed program does not run"; exit 1; }
manual="$(gzip -dc "$scratch/prefix/share/man/man1/brivet.1.gz")" || { echo "manual page not gzipped whole"; exit 1; }
grep -q '^\.TH BRIVET 1' <<<"$manual" || { echo "manual page not gzipped whole"; exit 1; }

if ! command -v dpkg-deb >/dev/null; then
  echo "dpkg-deb is not installed: the Debian package is not built"
  exit 0
fi
(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null)
deb="$(ls "$scratch"/package/brivet_*.deb)"
contents="$(dpkg-deb -c "$deb")"
for f in ./usr/bin/brivet ./usr/share/man/man1/brivet.1.gz ./usr/share/doc/brivet/copyright \
  ./usr/share/doc/brivet/changelog.gz; do
  grep -q " $f\$" <<<"$contents" || { echo "not in the package: $f"; echo "$contents"; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = brivet ] || { echo "wrong package name"; exit 1; }
# Depends comes from the libraries the program links, each with its version.
grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$(dpkg-deb -f "$deb" Depends)" ||
  { echo "Depends without versioned libraries: $(dpkg-deb -f "$deb" Depends)"; exit 1; }
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 3 ] || { echo "one-line description"; exit 1; }
dpkg-deb -x "$deb" "$scratch/unpacked"
file "$scratch/unpacked/usr/bin/brivet" | grep -q ', stripped' || { echo "program not stripped"; exit 1; }
if command -v lintian >/dev/null; then
  findings="$(lintian "$deb" 2>&1 | grep '^E:' || true)"
  [ -z "$findings" ] || { echo "lintian finds errors:"; echo "$findings"; exit 1; }
else
  echo "lintian is not installed (scripts/deps.sh test installs it)"
  exit 1
fi
echo "installed and packaged: $(basename "$deb")"
