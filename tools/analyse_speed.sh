#!/usr/bin/env bash
# Speed and memory of the file analysis against sox, side by side on one
# file: a 10-minute stereo 16-bit WAV of pink noise (44100 Hz, or RATE for
# the resampled path), analysed to an
# octave CSV (every frame) by
#     kestrelan --analyse FILE --scale octave --csv OUT
# and drawn by
#     sox FILE -n spectrogram -o OUT.png
# each pinned to one core (taskset) and timed by GNU time, several rounds in
# turn; the best wall time of each counts. Prints both times, the ratio
# (ours / sox) and the peak resident size of each, and exits 1 when the
# analysis is slower than sox or peaks at 50 MB or more.
#   tools/analyse_speed.sh [PROGRAM]     default build/kestrelan
# Environment: MINUTES (default 10), ROUNDS (default 3), CORE (default 0),
# RATE (default 44100).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/kestrelan}
minutes=${MINUTES:-10}
rounds=${ROUNDS:-3}
core=${CORE:-0}
rate=${RATE:-44100}
. "$root/tools/speed_lib.sh"
speed_setup analyse_speed

for r in $(seq 1 "$rounds"); do
    (cd "$tmp" && run ours "$program" --analyse "$wav" --scale octave --csv "$tmp/out.csv")
    (cd "$tmp" && run sox sox "$wav" -n spectrogram -o "$tmp/out.png")
done
rows=$(($(wc -l <"$tmp/out.csv") - 1))
best() { sort -n "$tmp/$1" | head -n 1 | cut -d' ' -f1; }
peak() { sort -n -k2 "$tmp/$1" | tail -n 1 | cut -d' ' -f2; }
ours=$(best ours)
theirs=$(best sox)
ours_kb=$(peak ours)
sox_kb=$(peak sox)
ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
echo "kestrelan --analyse (octave CSV, $rows rows): ${ours} s, peak RSS $((ours_kb / 1024)) MB"
echo "sox spectrogram:                           ${theirs} s, peak RSS $((sox_kb / 1024)) MB"
echo "ratio ours / sox: $ratio (best of $rounds, one core)"
status=0
if awk -v a="$ours" -v b="$theirs" 'BEGIN { exit !(a > b) }'; then
    echo "slower than sox" >&2
    status=1
fi
if [ "$ours_kb" -ge $((50 * 1024)) ]; then
    echo "peak resident size of 50 MB or more" >&2
    status=1
fi
exit $status
