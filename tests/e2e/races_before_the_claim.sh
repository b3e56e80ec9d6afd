#!/bin/sh
# What the race test finds in the program as it stood before it claimed the export file
# and locked the import file: builds the program of that commit in a scratch directory
# and runs the race test (Races.*) of this tree against it. The test is meant to fail
# there; this prints its counts of interleavings and of the faults it found.
# Usage: tests/e2e/races_before_the_claim.sh [test build directory] [commit]
# (defaults: build/test, and 045ceea, the commit before the claim and the locks).
set -eu
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
build=${1:-$root/build/test}
commit=${2:-045ceea}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/src"
git -C "$root" archive "$commit" | tar -x -C "$scratch/src"
if ! { cmake -S "$scratch/src" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release \
    -DVELKARN_BUILD_TESTS=OFF -DVELKARN_BUILD_BENCHMARKS=OFF &&
    cmake --build "$scratch/build" --target velkarn -j"${JOBS:-4}"; } >"$scratch/built" 2>&1; then
    cat "$scratch/built" >&2
    exit 2
fi
status=0
VELKARN_RACE_EXECUTABLE="$scratch/build/velkarn" "$build/tests/test_e2e" \
    --gtest_filter='Races.*' >"$scratch/out" 2>&1 || status=$?
grep -E ' interleavings |^  ([0-9]+ x|met )' "$scratch/out" || true
if [ "$status" -eq 0 ]; then
    echo "the race test passed against $commit: it found nothing" >&2
    exit 1
fi
echo "the race test failed against $commit, as it must"
