#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the piece need,
# but only those that are missing, so a machine that has them all is left alone.
set -euo pipefail

packages=(
    # build and unit tests
    cmake make g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
    # the Linux program: window, OpenGL 1.1, GLU, offscreen drawing
    libsdl2-dev libgl-dev libglu1-mesa-dev libosmesa6-dev libegl-dev libegl1-mesa-dev
    # headless runs: X server, sound server, encoder, pictures
    xvfb xauth x11-utils xdotool openbox pulseaudio pulseaudio-utils sox ffmpeg imagemagick fonts-dejavu-core
    # helper scripts (Debian's python3, not any other interpreter on PATH)
    python3 python3-numpy python3-scipy python3-xlib espeak-ng
    # the voice check: speech recogniser and its general English model
    python3-pocketsphinx pocketsphinx-en-us
    # the code style: scripts/format.sh (C++), black and flake8 (Python)
    clang-format-14 black flake8
    # the Windows program and its test
    g++-mingw-w64-x86-64 wine wine64
    # the packages: dpkg-shlibdeps names the .deb's dependencies; man checks the pages
    dpkg-dev file man-db
    # the browser build and its test in headless Chromium and in Firefox ESR
    emscripten chromium firefox-esr
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done
# Node.js and npm run the browser test; a Node.js from elsewhere brings its own npm.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
