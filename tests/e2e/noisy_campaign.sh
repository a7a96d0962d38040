#!/usr/bin/env bash
# A longer campaign of the noisy-line test: every case of the suite with RUNS seeds each
# (default 50, at most 1000), from FIRST on (default 1000000, clear of the suite's), against
# the program of BUILD (default build-test-release), with JOBS cases at once (default 2).
# Prints each case's line and the totals; fails when any run ended with a damaged file
# called complete or a lost file called sent.
#   tests/e2e/noisy_campaign.sh [BUILD] [RUNS] [FIRST] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build-test-release}"
runs="${2:-50}"
first="${3:-1000000}"
jobs="${4:-2}"
tests="$build/tests/e2e_tests"
[ -x "$tests" ] || { echo "no $tests: build the tests first" >&2; exit 2; }
export BRIVET_BINARY="${BRIVET_BINARY:-$PWD/$build/brivet}"
export BRIVET_NOISY_RUNS="$runs" BRIVET_NOISY_FIRST_SEED="$first"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$tests" --gtest_list_tests --gtest_filter='Seeds/NoisyLineE2e.*' |
  awk '/^  /{sub(/.*\//, "", $1); print $1}' >"$out/cases"
status=0
xargs -a "$out/cases" -P "$jobs" -I{} sh -c \
  '"$0" --gtest_filter="Seeds/NoisyLineE2e.FileArrivesIdenticalOrBothSidesFail/{}" \
     >"$1/{}.out" 2>&1' "$tests" "$out" || status=1
cat "$out"/*.out | grep -E '^block check' || true
cat "$out"/*.out | awk '
  /^block check/ {
    for (i = 1; i <= NF; i++) {
      if ($(i+1) == "runs,") runs += $i
      if ($(i+1) == "identical,") identical += $i
      if ($(i+1) == "failed") failed += $i
      if ($(i+1) == "caught") caught += $i
      if ($(i+1) == "of" && $(i+2) == "them") complete += substr($i, 2)
    }
  }
  END {
    printf "total: %d runs, %d identical, %d failed (%d of them called complete), %d caught by the file check\n",
      runs, identical, failed, complete, caught
  }'
exit "$status"
