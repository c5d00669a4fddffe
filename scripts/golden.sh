#!/usr/bin/env bash
# make golden: after a deliberate change to the sound, brings the main build up
# to date, rewrites every pinned hash and the reference model's tables from it
# (scripts/golden.py, which prints each change as old -> new), builds again with
# the new hashes and runs the tests that hold them.
# Usage: scripts/golden.sh [BUILD-FOLDER]    (build unless given)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
jobs=$(nproc)

build() { cmake --build "$dir" -j "$jobs" >"$dir.log" 2>&1 || { tail -n 60 "$dir.log" >&2; exit 1; }; }
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQVX_WERROR=ON >/dev/null
fi
build
/usr/bin/python3 scripts/golden.py --build "$dir"
build
ctest --test-dir "$dir" -R '^(Kernels/GoldenRender|GoldenRender|dsp\.ReferenceModel|kernels\.native|golden_rewrite)' \
    -j "$jobs" --output-on-failure >"$dir-golden-tests.log" 2>&1 ||
    { cat "$dir-golden-tests.log" >&2; echo "golden: the tests above still fail after the rewrite" >&2; exit 1; }
echo "golden: $(grep 'tests passed' "$dir-golden-tests.log")"
