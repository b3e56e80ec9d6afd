#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every figure of docs/performance.md in one command: builds the program and the
# benchmarks (release, -O2) in build/bench, runs the repair and coding benchmarks, prints
# the repair's search-to-solve ratios, then runs the whole-process comparison with base64
# (extra arguments go to bench/whole_process.py, e.g. --pairs 11), and counts the system
# calls of the upload, relay and file request runs (bench/count_calls.py, with strace).
# FORMS=avx2 (or avx2-clmul128, plain) builds in build/bench-FORMS with the wider vector
# forms of the coding left out (VELKARN_WIDEST_FORMS), to measure the narrower ones on a
# processor that has the wider.
set -euo pipefail
cd "$(dirname "$0")/.."
forms=${FORMS:-avx512}
build=build/bench
if [ "$forms" != avx512 ]; then build=build/bench-$forms; fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g" \
  -DVELKARN_BUILD_TESTS=OFF -DVELKARN_WIDEST_FORMS="$forms" >/dev/null
cmake --build "$build" --target velkarn bench_repair bench_coding -j "${JOBS:-3}" >/dev/null

out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build"/bench/bench_repair --benchmark_out="$out" --benchmark_out_format=json
python3 - "$out" <<'PY'
import json, sys
times = {b["name"]: b["cpu_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
print("\nrepair, the search's time over the solve's (goal for lines without repair: >= 300)")
for name, searched in times.items():
    if name.startswith("repair_searched/"):
        case = name.split("/", 1)[1]
        print("  %-28s %10.0f" % (case, searched / times["repair_solved/" + case]))
PY
echo
"$build"/bench/bench_coding
echo
python3 bench/whole_process.py "$build"/velkarn "$@"
echo
if command -v strace >/dev/null; then python3 bench/count_calls.py "$build"/velkarn; fi
