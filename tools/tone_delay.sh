#!/usr/bin/env bash
# How long a change of test tone takes to be heard, seen from outside: on a
# private Xvfb display and PulseAudio server, the tone is switched from None
# to the 1 kHz sine by clicking the Tone menu (the delay counts from the
# button's release), and the sink's output is
# recorded (parec on the sink's monitor) meanwhile; the delay is from the
# click to the first sample of the tone in the recording.
#   tools/tone_delay.sh [PROGRAM...]   default build/kestrelan
# With several programs, each is measured in turn, ROUNDS switches each
# (default 5), so their figures can be compared.
# Prints each switch's delay and per program the mean and range. The clock of
# the recording is found from its length at the moment of the click, so the
# delay includes parec's own few milliseconds of buffering, the same for
# every program.
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$root/build/kestrelan"
for p in "$@"; do
    [ -x "$p" ] || {
        echo "tone_delay.sh: '$p' is not a program" >&2
        exit 2
    }
done
rounds=${ROUNDS:-5}
out=$(mktemp -d "${TMPDIR:-/tmp}/tone_delay.XXXXXX")
trap 'rm -rf "$out"' EXIT

# one PROGRAM: prints one delay line per switch, in ms.
one() {
    (
        . "$root/tests/e2e/loopback_lib.sh"
        LB_NAME=tone_delay
        LB_DEADLINE=$((rounds * 20 + 120))
        lb_init "$1"
        lb_start_xvfb
        lb_start_pulse
        lb_start_app pulse
        lb_wait_window
        lb_choose Scale "Linear"
        for r in $(seq 1 "$rounds"); do
            lb_choose Tone "None"
            sleep 1.5
            lb_pulse_env parec --raw --format=s16le --channels=1 --rate=44100 \
                --device=loop.monitor --latency-msec=5 >"$LB_TMP/rec.raw" 2>/dev/null &
            rec=$!
            sleep 1
            bxy=$(lb_button_xy Tone)
            ixy=$(lb_menu_item_xy Tone "1KHz Sine")
            # shellcheck disable=SC2086
            lb_click $bxy
            lb_wait_state menu 10 || lb_fail "the Tone menu did not open"
            # shellcheck disable=SC2086
            timeout 5 xdotool mousemove --window "$LB_WIN" $ixy
            sleep 0.05
            timeout 5 xdotool mousedown 1
            sleep 0.08
            at=$(stat -c %s "$LB_TMP/rec.raw")
            timeout 5 xdotool mouseup 1
            sleep 1.5
            kill -TERM "$rec" 2>/dev/null
            wait "$rec" 2>/dev/null
            python3 - "$LB_TMP/rec.raw" "$at" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = int(sys.argv[2]) // 2
n = len(data) // 2
samples = struct.unpack("<%dh" % n, data[: 2 * n])
onset = next((k for k in range(at, n) if abs(samples[k]) > 1000), None)
print("delay %.1f ms" % ((onset - at) * 1000.0 / 44100) if onset is not None else "delay none (%d samples, click at %d, peak %d)" % (n, at, max(map(abs, samples)) if n else 0))
EOF
        done
        lb_stop_app
    ) 2>/dev/null | grep '^delay'
}

for p in "$@"; do
    echo "$p"
    one "$p" | tee "$out/$(echo "$p" | tr '/' '_')" | sed 's/^/  /'
done
echo "summary ($rounds switches each)"
for p in "$@"; do
    awk -v p="$p" '$2 != "none" { t += $2; n++; if (!lo || $2 < lo) lo = $2; if ($2 > hi) hi = $2 }
        END { printf "  %s: mean %.1f ms (%.1f to %.1f), %d heard\n", p, n ? t / n : 0, lo, hi, n }' \
        "$out/$(echo "$p" | tr '/' '_')"
done
