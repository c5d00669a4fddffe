#!/usr/bin/env bash
# The fast loop (make check): the format checks, the main build brought up to
# date, and every test but those labelled realtime (playing in real time),
# browser, wine, packages and slow (whole-song renders and encodes, many seconds
# each). make test runs them all, in every configuration.
# Usage: scripts/check.sh [BUILD-FOLDER]    (build unless given)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
jobs=$(nproc)
left_out='^(realtime|browser|wine|packages|slow)$'

step() { printf '\n=== %s\n' "$*" >&2; }

step "format: C++ by .clang-format, Python by black and flake8"
bash scripts/format.sh --check
step "build: $dir (its output in $dir.log)"
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQVX_WERROR=ON >/dev/null
fi
cmake --build "$dir" -j "$jobs" >"$dir.log" 2>&1 || { tail -n 60 "$dir.log" >&2; exit 1; }
step "tests: all but those labelled realtime, browser, wine, packages and slow"
ctest --test-dir "$dir" -LE "$left_out" --output-on-failure -j "$jobs"
