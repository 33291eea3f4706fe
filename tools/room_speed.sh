#!/usr/bin/env bash
# Speed of the room acoustics against numpy/scipy, side by side on one
# impulse response: 3 s of exponentially decaying noise (T = 1 s, a floor
# 60 dB down) at 48 kHz, analysed in every band (8 octaves, 24 thirds, A, Z)
#     kestrelan --room IR.wav --csv OUT
# and by tools/room_reference.py, the same steps in numpy/scipy, each pinned
# to one core (taskset), several rounds in turn; the best of each counts.
# The program is timed whole (start, reading, analysis, table);
# the script twice: whole, and its analysis alone (reading and writing
# included, Python's start and imports not), as it measures itself. Prints
# the three times and the ratios (numpy / ours), and exits 1 when the
# program is slower than the script's analysis alone or takes 0.5 s or more.
#   tools/room_speed.sh [PROGRAM]     default build/kestrelan
# Environment: ROUNDS (default 5), CORE (default 0), SECONDS_LONG (default 3),
# RATE (default 48000).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/kestrelan}
rounds=${ROUNDS:-5}
core=${CORE:-0}
seconds=${SECONDS_LONG:-3}
rate=${RATE:-48000}
py=$("$root/tools/numpy_python.sh" numpy scipy) || true
[ -n "$py" ] || { echo "room_speed: python3 with numpy and scipy is needed" >&2; exit 2; }
for tool in taskset; do
    command -v "$tool" >/dev/null || { echo "room_speed: $tool is needed" >&2; exit 2; }
done
[ -x "$program" ] || { echo "room_speed: no program at $program" >&2; exit 2; }
tmp=$(mktemp -d /tmp/kestrelan-room-speed-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
ir=$tmp/ir.wav
"$py" - "$ir" "$seconds" "$rate" <<'EOF'
import sys
import numpy as np
import scipy.io.wavfile
path, seconds, rate = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(1)
n = int(seconds * rate)
t = np.arange(n) / rate
x = 0.3 * rng.standard_normal(n) * np.exp(-0.5 * 13.8155 * t / 1.0)
x += 0.3e-3 * rng.standard_normal(n)
scipy.io.wavfile.write(path, rate, x.astype(np.float32))
EOF
echo "impulse response: $seconds s at $rate Hz, mono float"

: >"$tmp/ours" && : >"$tmp/numpy" && : >"$tmp/numpy_inner"
# timed NAME COMMAND...: one run's wall time, appended to $tmp/NAME.
timed() {
    local name=$1 start end
    shift
    start=$EPOCHREALTIME
    "$@"
    end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }' >>"$tmp/$name"
}
for r in $(seq 1 "$rounds"); do
    timed ours taskset -c "$core" "$program" --room "$ir" --csv "$tmp/ours.csv"
    timed numpy taskset -c "$core" "$py" "$root/tools/room_reference.py" "$ir" "$tmp/numpy.csv" \
        >>"$tmp/numpy_inner"
done
best() { sort -g "$tmp/$1" | head -n 1; }
ours=$(best ours)
numpy=$(best numpy)
inner=$(best numpy_inner)
bands=$(($(wc -l <"$tmp/ours.csv") - 1))
echo "kestrelan --room ($bands bands):               ${ours} s (whole run)"
echo "room_reference.py (numpy $("$py" -c 'import numpy; print(numpy.__version__)'), scipy $("$py" -c 'import scipy; print(scipy.__version__)')): ${numpy} s whole, ${inner} s its analysis alone"
awk -v a="$ours" -v b="$numpy" -v c="$inner" 'BEGIN {
    printf "ratio numpy / ours: %.1f whole, %.1f against its analysis alone (best of '"$rounds"', one core)\n", b / a, c / a }'
status=0
if awk -v a="$ours" -v c="$inner" 'BEGIN { exit !(a > c) }'; then
    echo "slower than numpy's analysis alone" >&2
    status=1
fi
if awk -v a="$ours" 'BEGIN { exit !(a >= 0.5) }'; then
    echo "0.5 s or more" >&2
    status=1
fi
exit $status
