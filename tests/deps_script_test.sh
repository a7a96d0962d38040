#!/usr/bin/env bash
# The dependency script run by a user who is neither root nor has sudo, with nothing
# installed: it names the exact apt-get line for each set of packages and fails.
set -uo pipefail
script="$1"
fake="$(mktemp -d)"
trap 'rm -rf "$fake"' EXIT
printf '#!/bin/bash\nexit 1\n' >"$fake/dpkg"
printf '#!/bin/bash\necho 1000\n' >"$fake/id"
printf '#!/bin/bash\necho "apt-get must not run" >&2\nexit 3\n' >"$fake/apt-get"
chmod +x "$fake"/*
check() {
  local group="$1" expected="$2" out code
  out="$(PATH="$fake" "$BASH" "$script" "$group" 2>&1)"
  code=$?
  [ "$code" -ne 0 ] || { echo "$group: exited 0 without the packages"; exit 1; }
  grep -qxF "  $expected" <<<"$out" || { echo "$group: no line '$expected' in:"; echo "$out"; exit 1; }
}
check build "apt-get install -y g++ cmake make"
check test "apt-get install -y g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev clang-format tmux lintian dpkg-dev file ser2net socat lrzsz"
echo "both package sets are named"
