#!/usr/bin/env bash
# The room acoustics of a measured impulse response, through the real
# program from end to end: the sweep from --stimulus, a recording the test
# makes by convolving it with a decay it builds (numpy: a direct sound, then
# noise decaying at a known reverberation time over a floor 60 dB down),
# the impulse response from --transfer --ir, and --room's table, whose
# reverberation times are those built in. No display, no sound server.
. "$(dirname "$0")/lib.sh"
E2E_PROGRAM=$(readlink -f "${1:?usage: $0 PROGRAM}")
[ -x "$E2E_PROGRAM" ] || e2e_fail "program $1 not found"
PY=$("$(dirname "$0")/../../tools/numpy_python.sh" numpy scipy) || true
[ -n "$PY" ] || { e2e_log "skipped: no python3 with numpy and scipy"; exit $E2E_SKIP; }
E2E_TMP=$(mktemp -d /tmp/kestrelan-room-measured-XXXXXX)
cd "$E2E_TMP" || e2e_fail "no scratch folder"
unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C
K=$E2E_PROGRAM
T60=0.6

"$K" --stimulus sweep --duration 10 --rate 48000 sweep.wav 2>err.txt >/dev/null ||
    e2e_fail "--stimulus: $(cat err.txt)"
"$PY" - "$T60" <<'EOF2' || e2e_fail "numpy could not make the recording"
import sys
import numpy as np
import scipy.io.wavfile
import scipy.signal
t60 = float(sys.argv[1])
rate, sweep = scipy.io.wavfile.read("sweep.wav")
assert rate == 48000, rate
sweep = sweep.astype(np.float64)
rng = np.random.default_rng(5)
n = int(2.5 * rate)                  # longer than the 2 s --ir writes: its floor runs to the end
t = np.arange(n) / rate
ir = 1e-3 * rng.standard_normal(n)                 # the floor, 60 dB under the decay's start
start = int(0.004 * rate)
ir[start:] += np.exp(-0.5 * 13.8155 * (t[start:] - t[start]) / t60) * rng.standard_normal(n - start)
ir[int(0.002 * rate)] += 4.0                        # the direct sound
ir *= 0.05
recording = scipy.signal.fftconvolve(sweep, ir)[: len(sweep) + n]
lead = int(0.25 * rate)                             # the chain's delay
recording = np.concatenate([np.zeros(lead), recording])
reference = np.concatenate([sweep, np.zeros(len(recording) - len(sweep))])
scipy.io.wavfile.write("recording.wav", rate, recording.astype(np.float32))
scipy.io.wavfile.write("reference.wav", rate, reference.astype(np.float32))
EOF2
"$K" --transfer recording.wav --reference reference.wav --ir ir.wav >out.txt 2>err.txt ||
    e2e_fail "--transfer: $(cat err.txt)"
"$K" --room ir.wav --csv room.csv 2>err.txt || e2e_fail "--room: $(cat err.txt)"

failures=0
field() {
    awk -F, -v kind="$1" -v band="$2" -v col="$3" '
        NR == 1 { for (i = 1; i <= NF; i++) if ($i == col) c = i; next }
        $1 == kind && $2 == band { print $c }' room.csv
}
check() {  # KIND BAND COLUMN SHARE
    local v
    v=$(field "$1" "$2" "$3")
    if awk -v v="$v" -v e="$T60" -v s="$4" 'BEGIN { exit !(v != "" && (v - e) ^ 2 <= (s * e) ^ 2) }'; then
        e2e_log "$1 $2 $3: $v s (built $T60 s)"
    else
        e2e_log "FAIL: $1 $2 $3 is '$v', built $T60 s"
        failures=$((failures + 1))
    fi
}
# The broadband decay within 3 %; the octaves 1k to 8k, each one noise
# band of its own realisation (a few per cent apart), on their mean within 4 %.
for col in t20_s t30_s; do
    check Z Z "$col" 0.03
    mean=$(for band in 1k 2k 4k 8k; do field octave "$band" "$col"; done |
        awk '{ s += $1; n++ } END { if (n == 4) printf "%.4f", s / n }')
    if awk -v v="$mean" -v e="$T60" 'BEGIN { exit !(v != "" && (v - e) ^ 2 <= (0.04 * e) ^ 2) }'; then
        e2e_log "octaves 1k to 8k $col: mean $mean s (built $T60 s)"
    else
        e2e_log "FAIL: octaves 1k to 8k $col: mean '$mean', built $T60 s"
        failures=$((failures + 1))
    fi
done
[ "$failures" = 0 ] || e2e_fail "$failures failed"
e2e_log "ok"
