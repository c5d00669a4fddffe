#!/usr/bin/env bash
# Checks the format, then builds every configuration and runs every test. The
# engine's tests run again in the scalar, -O0, Clang -O3 and sanitizer builds,
# where the same golden hashes must come out; the loader's two fuzzers (the
# loader alone, and the loader with playing) run side by side for a bounded
# time in a Clang build; the browser build's page is tested in headless
# Chromium by the main build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${QVX_FUZZ_SECONDS:-30}

step() { printf '\n=== %s\n' "$*" >&2; }
configure() { local dir=$1; shift; cmake -S . -B "$dir" -DQVX_WERROR=ON "$@" >/dev/null; }
build() { cmake --build "$1" -j "$jobs" >"$1.log" 2>&1 || { tail -n 60 "$1.log" >&2; return 1; }; }

step "format: C++ by .clang-format, Python by black and flake8"
bash scripts/format.sh --check

step "Windows cross-build (mingw-w64)"
configure build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
build build-mingw

step "scalar Float4 build: engine tests"
configure build-scalar -DQVX_ENGINE_ONLY=ON -DQVX_SCALAR=ON -DCMAKE_BUILD_TYPE=Release
build build-scalar
ctest --test-dir build-scalar -L engine --output-on-failure -j "$jobs"

step "-O0 build: engine tests"
configure build-o0 -DQVX_ENGINE_ONLY=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0
build build-o0
ctest --test-dir build-o0 -L engine --output-on-failure -j "$jobs"

step "Clang -O3 build: engine tests"
CC=clang CXX=clang++ configure build-clang -DQVX_ENGINE_ONLY=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O3
build build-clang
ctest --test-dir build-clang -L engine --output-on-failure -j "$jobs"

step "AddressSanitizer + UndefinedBehaviorSanitizer build: engine tests"
configure build-asan -DQVX_ENGINE_ONLY=ON -DQVX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1
build build-asan
ctest --test-dir build-asan -L engine --output-on-failure -j "$jobs"

step "song-file loader fuzzing (two fuzzers, ${fuzz_seconds} s each, side by side)"
CC=clang CXX=clang++ configure build-fuzz -DQVX_ENGINE_ONLY=ON -DQVX_FUZZ=ON -DCMAKE_BUILD_TYPE=Release -DQVX_FUZZ_SECONDS="$fuzz_seconds"
build build-fuzz
ctest --test-dir build-fuzz -L fuzz --output-on-failure -j 2

step "browser build (emscripten)"
configure build-web -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DCMAKE_BUILD_TYPE=Release
build build-web

step "main build: every test"
configure build -DCMAKE_BUILD_TYPE=Release -DQVX_WINDOWS_EXE="$PWD/build-mingw/shell/quorvanthelix.exe" \
    -DQVX_WINDOWS_KERNEL_CHECK="$PWD/build-mingw/tests/kernels/kernel-check.exe" \
    -DQVX_WINDOWS_BUILD="$PWD/build-mingw" \
    -DQVX_WEB_DIR="$PWD/build-web/web"
build build
ctest --test-dir build --output-on-failure -j "$jobs"
