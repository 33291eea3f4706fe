#!/usr/bin/env bash
# Sets up a Debian 12 machine for Kestrelan and builds it.
#   tools/setup.sh run    install what is missing, build, start the analyser
#   tools/setup.sh test   install what is missing, build, run every test
# Missing Debian packages are installed with apt-get (through sudo when not
# run as root; without root and sudo it names them and how to install them).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-run}

# To build and run the program.
RUN_PACKAGES="build-essential cmake pkg-config libsdl2-dev libx11-dev libxcb-shm0-dev libpulse-dev
  libsndfile1-dev libsoxr-dev libpng-dev zlib1g-dev libcairo2-dev libpango1.0-dev fonts-dejavu-core
  nlohmann-json3-dev libfftw3-dev"
# To build and run the tests: GoogleTest, Google Benchmark with the reference
# transforms, and for the end-to-end tests a virtual X display with the
# tools that drive it and take screenshots (xvfb, xdotool, xwininfo, xprop,
# xmessage, ImageMagick's import), perl to make the test audio, and a private
# PulseAudio server with python3 for the loopback test; sox makes the test
# sound files and is the yardstick of the file analysis benchmark, with GNU time;
# lame and opus-tools (opusenc) make the MP3 and Opus test files;
# gio (libglib2.0-bin) tells the content type a desktop gives the help page;
# openbox and wmctrl run and drive the window under a window manager;
# numpy and scipy run the yardstick of the measurement's speed script.
# python3-numpy and python3-scipy also build the room acoustics' test
# recordings and are the yardstick of their speed script (tools/room_speed.sh).
# PipeWire is left out on purpose: installing pipewire-pulse turns on its user
# services, which would make it the sound server of a desktop that runs
# PulseAudio; the PipeWire test skips where it is not installed.
TEST_PACKAGES="$RUN_PACKAGES googletest libgtest-dev libbenchmark-dev libfftw3-dev libkissfft-dev
  xvfb xauth xdotool x11-utils imagemagick perl python3 pulseaudio pulseaudio-utils coreutils
  sox time lame opus-tools libglib2.0-bin openbox wmctrl python3-numpy python3-pandas poppler-utils
  python3-scipy strace"

install_missing() {
    local missing=()
    local p
    for p in $1; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "setup: these Debian packages are missing: ${missing[*]}" >&2
            echo "setup: this is not root and sudo is not installed; as root, run" >&2
            echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
            echo "setup: (for example through su -c '...'), then run this command again." >&2
            exit 1
        fi
        sudo="sudo"
    fi
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 2)

case "$mode" in
run)
    install_missing "$RUN_PACKAGES"
    cmake -S . -B build -DKESTRELAN_TESTS=OFF -DKESTRELAN_BENCH=OFF >/dev/null
    cmake --build build -j "$jobs"
    exec ./build/kestrelan
    ;;
test)
    install_missing "$TEST_PACKAGES"
    exec tools/run_tests.sh
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
