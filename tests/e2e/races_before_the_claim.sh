#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# What the race test finds in a program without the claim, the locks or the staging
# file: first the program as it stood before it claimed the export file and locked the
# import file (the program of that commit, built in a scratch directory), with both
# mailboxes; then this tree's program beside LinBPQ but started as for FBB, so that it
# appends to LinBPQ's import file in place under a lock LinBPQ does not know, instead of
# handing over a staging file. The test is meant to fail each time; this prints its
# counts of interleavings and of the faults it found.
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
# Runs the race test with the program and options given; it must fail.
race() {
    status=0
    VELKARN_RACE_EXECUTABLE="$1" VELKARN_RACE_OPTIONS="$2" "$build/tests/test_e2e" \
        --gtest_filter="$3" >"$scratch/out" 2>&1 || status=$?
    grep -E ' interleavings |^  ([0-9]+ x|met )' "$scratch/out" || true
    if [ "$status" -eq 0 ]; then
        echo "the race test passed: it found nothing" >&2
        exit 1
    fi
}

echo "The program of $commit:"
race "$scratch/build/velkarn" "" 'Races.*'
echo "This tree's program beside LinBPQ, writing its import file in place (--mailbox fbb):"
race "$build/velkarn" "--mailbox fbb" 'Races.Linbpq*'
echo "the race test failed each time, as it must"
