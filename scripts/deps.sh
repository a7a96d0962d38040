#!/usr/bin/env bash
# Installs the Debian packages that are missing: "build" for the program (a compiler and
# CMake), "test" for the tests and benchmarks as well (lrzsz only as the line benchmark's
# speed baseline: its sz and rz are run beside brivet, nothing of it is built on). Without root and without sudo it
# prints the apt-get line to run and fails, rather than failing half-way.
set -euo pipefail
packages=(g++ cmake make)
case "${1:-build}" in
  build) ;;
  test) packages+=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev clang-format tmux
                  lintian dpkg-dev file ser2net socat lrzsz) ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "These packages are missing: ${missing[*]}" >&2
    echo "Install them as root, then run this script again:" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
