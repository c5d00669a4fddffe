#!/usr/bin/env bash
# A long fuzzing campaign (`make fuzz`): the song-file loader alone for many
# millions of inputs, then the loader with the opening of every accepted song
# played, each with AddressSanitizer, UndefinedBehaviorSanitizer and leak checks;
# then the lines of the loader that the corpus reaches, from a coverage build.
# A crash, hang or leak stops it with status 1 and leaves the input in
# build-fuzz/tests/fuzz/campaign/.
#   QVX_FUZZ_RUNS          loader inputs (default 10000000)
#   QVX_FUZZ_PLAY_SECONDS  time for the loader-and-play target (default 600)
#   QVX_FUZZ_JOBS          worker processes (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${QVX_FUZZ_RUNS:-10000000}
play_seconds=${QVX_FUZZ_PLAY_SECONDS:-600}
jobs=${QVX_FUZZ_JOBS:-$(nproc)}

step() { printf '\n=== %s\n' "$*" >&2; }
build() {
    local dir=$1; shift
    CC=clang CXX=clang++ cmake -S . -B "$dir" -DQVX_ENGINE_ONLY=ON -DQVX_FUZZ=ON -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" --target song-loader-fuzzer song-play-fuzzer song-file-fuzz-seeds >"$dir/build.log" 2>&1 ||
        { tail -n 60 "$dir/build.log" >&2; return 1; }
}
# The progress lines of a fork-mode run, and its last word.
summary() { grep -E '^#[0-9]+: cov|INFO: (fuzzed for|exiting)|ERROR:|SUMMARY:' || true; }

build build-fuzz
fuzz=build-fuzz/tests/fuzz
work=$fuzz/campaign
mkdir -p "$work/loader" "$work/play"
common=(-timeout=10 -rss_limit_mb=2048 -max_len=65536 -dict=tests/fuzz/song-file.dict -print_final_stats=1)

step "loader: $runs inputs on $jobs workers"
start=$(date +%s)
"$fuzz/song-loader-fuzzer" -fork="$jobs" -runs="$runs" "${common[@]}" -artifact_prefix="$work/loader-" \
    "$work/loader" tests/fuzz/corpus "$fuzz/seeds" >"$work/loader.log" 2>&1 || { summary <"$work/loader.log" | tail -n 20; exit 1; }
summary <"$work/loader.log" | tail -n 3
echo "loader: $(($(date +%s) - start)) s" >&2

step "loader and play: $play_seconds s on $jobs workers"
"$fuzz/song-play-fuzzer" -fork="$jobs" -max_total_time="$play_seconds" "${common[@]}" -artifact_prefix="$work/play-" \
    "$work/play" "$work/loader" tests/fuzz/corpus "$fuzz/seeds" >"$work/play.log" 2>&1 || { summary <"$work/play.log" | tail -n 20; exit 1; }
summary <"$work/play.log" | tail -n 3

step "the loader's coverage over the corpus"
build build-fuzz-cov -DQVX_FUZZ_COVERAGE=ON
cov=build-fuzz-cov/tests/fuzz
rm -f "$work"/cov-*.profraw
LLVM_PROFILE_FILE="$work/cov-%p.profraw" "$cov/song-loader-fuzzer" -runs=0 "$work/loader" tests/fuzz/corpus "$fuzz/seeds" \
    >"$work/cov.log" 2>&1
llvm-profdata merge -sparse "$work"/cov-*.profraw -o "$work/loader.profdata"
llvm-cov report "$cov/song-loader-fuzzer" -instr-profile="$work/loader.profdata" sequencer/SongFile.cpp sequencer/SongCheck.cpp

echo "The corpus the loader campaign found: $work/loader (minimise it into tests/fuzz/corpus with" >&2
echo "  $fuzz/song-loader-fuzzer -merge=1 -use_counters=0 tests/fuzz/corpus $work/loader)" >&2
