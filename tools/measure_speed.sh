#!/usr/bin/env bash
# Speed of the measurement from files against numpy and scipy, side by side
# in one run: a 10 s exponential sweep at 48 kHz written by the program, a
# response made from it (sox: a peaking filter, a delay, a little noise),
# then its impulse response, transfer function and distortion by
#     kestrelan --transfer RESPONSE --reference SWEEP --csv --ir --distortion
# and by the same steps in tools/measure_speed.py (numpy, scipy), each pinned
# to one core (taskset), several rounds in turn; the best wall time of each
# counts. Prints both times and the ratio (ours / numpy), and exits 1 when
# the program is the slower.
#   tools/measure_speed.sh [PROGRAM]     default build/kestrelan
# Environment: ROUNDS (default 5), CORE (default 0), PYTHON (default
# /usr/bin/python3, the one Debian's numpy and scipy are for).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/kestrelan}
rounds=${ROUNDS:-5}
core=${CORE:-0}
python=${PYTHON:-/usr/bin/python3}
for tool in sox taskset /usr/bin/time "$python"; do
    command -v "$tool" >/dev/null || { echo "measure_speed: $tool is needed" >&2; exit 2; }
done
"$python" -c 'import numpy, scipy' 2>/dev/null ||
    { echo "measure_speed: numpy and scipy are needed (python3-numpy python3-scipy)" >&2; exit 2; }
[ -x "$program" ] || { echo "measure_speed: no program at $program" >&2; exit 2; }
tmp=$(mktemp -d /tmp/kestrelan-measure-speed-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
"$program" --stimulus sweep --duration 10 --rate 48000 "$tmp/sweep.wav"
sox -R -D "$tmp/sweep.wav" -e floating-point "$tmp/response.wav" \
    equalizer 1000 2q +6 delay 0.0123 pad 0 0.5 2>/dev/null
mkdir -p "$tmp/ours.out" "$tmp/numpy.out"
run() {
    local name=$1
    shift
    /usr/bin/time -f "%e" -o "$tmp/time" taskset -c "$core" "$@" >/dev/null
    cat "$tmp/time" >>"$tmp/$name"
}
for r in $(seq 1 "$rounds"); do
    run ours "$program" --transfer "$tmp/response.wav" --reference "$tmp/sweep.wav" \
        --csv "$tmp/ours.out/transfer.csv" --ir "$tmp/ours.out/ir.wav" --distortion "$tmp/ours.out/distortion.csv"
    run numpy "$python" "$root/tools/measure_speed.py" "$tmp/response.wav" "$tmp/sweep.wav" "$tmp/numpy.out"
done
best() { sort -n "$tmp/$1" | head -n 1; }
ours=$(best ours)
theirs=$(best numpy)
ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
echo "kestrelan --transfer (10 s sweep, 48 kHz; CSV, IR, distortion): ${ours} s"
echo "numpy/scipy, the same steps:                                   ${theirs} s"
echo "ratio ours / numpy: $ratio (best of $rounds, one core)"
if awk -v a="$ours" -v b="$theirs" 'BEGIN { exit !(a > b) }'; then
    echo "slower than numpy/scipy" >&2
    exit 1
fi
