#!/usr/bin/env bash
# Builds and runs every test: the normal build (warnings are errors; the
# sanitizer builds only report them) with the whole suite, end-to-end tests
# included; then the suite again under AddressSanitizer with
# UndefinedBehaviorSanitizer (without the end-to-end tests, which run the
# normal program); then the capture and mixer tests under ThreadSanitizer.
# Every stage runs even when an earlier one failed; the script exits non-zero
# when any build or test failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
status=0
summary=()

stage() {  # stage NAME COMMAND...: runs a stage, remembers how it went
    local name=$1
    shift
    echo
    echo "== $name"
    if "$@"; then
        summary+=("passed  $name")
    else
        summary+=("FAILED  $name")
        status=1
    fi
}

build() {  # build DIR CMAKE-OPTIONS...
    local dir=$1
    shift
    cmake -S . -B "$dir" "$@" >/dev/null && cmake --build "$dir" -j "$jobs"
}

total_passed=0
total_failed=0
run_ctest() {  # run_ctest DIR CTEST-OPTIONS...: also adds to the totals
    local dir=$1
    shift
    local log
    log=$(mktemp)
    local rc=0
    (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") 2>&1 | tee "$log" || rc=1
    # "97% tests passed, 2 tests failed out of 70"
    local line
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -n "$line" ]; then
        local failed total
        failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/')
        total=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
        total_failed=$((total_failed + failed))
        total_passed=$((total_passed + total - failed))
    fi
    rm -f "$log"
    return $rc
}

# The SDL backend's own tests need an X display: without one, a private Xvfb
# serves the whole run (the end-to-end tests start displays of their own).
XVFB_PID=""
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 1 100); do
        [ -s "$display_file" ] && break
        sleep 0.05
    done
    if [ -s "$display_file" ]; then
        export DISPLAY=":$(tr -dc '0-9' <"$display_file")"
    fi
    rm -f "$display_file"
fi
trap '[ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null' EXIT

stage "build" build build -DKESTRELAN_WERROR=ON -DKESTRELAN_TESTS=ON -DKESTRELAN_BENCH=ON
if [ -d build ] && [ -f build/CTestTestfile.cmake ]; then
    stage "tests" run_ctest build
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp"
stage "build under AddressSanitizer and UndefinedBehaviorSanitizer" \
    build build-asan -DKESTRELAN_SANITIZE=address -DKESTRELAN_TESTS=ON -DKESTRELAN_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
    -DKESTRELAN_WERROR=OFF
if [ -f build-asan/CTestTestfile.cmake ]; then
    stage "tests under AddressSanitizer and UndefinedBehaviorSanitizer" run_ctest build-asan -LE e2e
fi
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan.supp"
stage "build under ThreadSanitizer" \
    build build-tsan -DKESTRELAN_SANITIZE=thread -DKESTRELAN_TESTS=ON -DKESTRELAN_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
    -DKESTRELAN_WERROR=OFF
if [ -f build-tsan/CTestTestfile.cmake ]; then
    stage "capture and mixer tests under ThreadSanitizer" \
        run_ctest build-tsan -LE e2e -R 'Capture|WaveIn|Mixer|Sound|Tone'
fi
unset TSAN_OPTIONS

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
# Skipped tests count as passed in ctest's own line; the total is plain.
echo "tests: $total_passed passed, $total_failed failed"
exit $status
