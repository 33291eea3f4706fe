#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the whole suite under
# AddressSanitizer with UndefinedBehaviorSanitizer, then the capture and mixer
# tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
status=0

echo "== build"
cmake -S . -B build -DKESTRELAN_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
echo "== tests"
(cd build && ctest --output-on-failure -j "$jobs") || status=1

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DKESTRELAN_SANITIZE=address -DKESTRELAN_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$jobs" -LE e2e) || status=1

echo "== capture and mixer tests under ThreadSanitizer"
cmake -S . -B build-tsan -DKESTRELAN_SANITIZE=thread -DKESTRELAN_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-tsan -j "$jobs" --target kestrelan_tests
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 \
    ctest --output-on-failure -j "$jobs" -R 'Capture|WaveIn|Mixer|Sound|Tone') || status=1

exit $status
