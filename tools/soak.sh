#!/usr/bin/env bash
# Soak run of the real analyser on loopback audio (a private Xvfb display and
# PulseAudio server, the program hearing its own test tone), switching views
# and tones through the menus with the mouse, sampling VmRSS every 10 s.
#   tools/soak.sh [MINUTES] [PROGRAM]     defaults: 10 minutes, build/kestrelan
# (MINUTES may be a fraction, e.g. 1.5)
# Prints the samples, then whether the resident size grew after the first
# minute; exits 1 when the program died, hung, or its memory grew by more
# than 1 MB after the first minute.
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-10}
program=${2:-$root/build/kestrelan}
. "$root/tests/e2e/loopback_lib.sh"
LB_NAME=soak
LB_DEADLINE=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 + 600 }')
lb_init "$program"
lb_start_xvfb
lb_start_pulse
lb_start_app pulse
lb_wait_window
pid=$LB_APP_PID
lb_log "program $LB_PROGRAM, pid $pid, $minutes minutes, display $DISPLAY"

# One user action per step, in turn.
actions=(
    "Tone|1KHz Sine" "Scale|Octave" "Scale|1/3 Octave" "Tone|White Noise" "Scale|1/6 Octave"
    "Scale|Log" "Tone|Pink Noise" "Scale|Spectrograph" "Scale|Sample" "Tone|125Hz Sine"
    "Scale|SPL" "Averaging|8X" "Tone|8KHz Sine" "Scale|Linear" "Decay|Slow"
    "Weighting|C-Weighting" "Tone|16KHz Sine" "Monitor|Stereo" "Scale|1/3 Octave" "Averaging|None"
    "Tone|500Hz Sine" "Decay|Fast" "Monitor|Mono" "Weighting|None" "Scale|Spectrograph"
)
duration=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
[ "$duration" -gt 0 ] 2>/dev/null || lb_fail "bad duration '$minutes' minutes"
start=$SECONDS
next=0
step=0
samples=()
echo "# seconds VmRSS_kB"
while :; do
    now=$((SECONDS - start))
    if [ "$now" -ge "$next" ]; then
        lb_alive "$pid" || lb_fail "the program died after $now s"
        rss=$(lb_rss "$pid")
        echo "$now $rss"
        samples+=("$now $rss")
        next=$((next + 10))
        [ "$now" -ge "$duration" ] && break
    fi
    a=${actions[$((step % ${#actions[@]}))]}
    lb_choose "${a%%|*}" "${a#*|}"
    step=$((step + 1))
    # Pause and resume now and then, and step the tone level.
    if [ $((step % 7)) = 0 ]; then
        lb_press Pause
        sleep 1
        lb_press Pause
        lb_press ToneDown
    fi
    [ $((step % 11)) = 0 ] && lb_press ToneUp
    sleep 2
done
hwm=$(lb_hwm "$pid")
lb_stop_app
[ "$LB_EXIT" = 0 ] || lb_fail "exit code $LB_EXIT after SIGTERM"

printf '%s\n' "${samples[@]}" | awk -v hwm="$hwm" -v steps="$step" '
    { t[NR] = $1; r[NR] = $2 }
    END {
        base = 0
        for (i = 1; i <= NR; i++) if (t[i] >= 60) { base = i; break }
        if (base == 0) { print "run shorter than a minute: no verdict"; exit 0 }
        max = r[base]; min = r[base]
        n = 0; sx = 0; sy = 0; sxx = 0; sxy = 0
        for (i = base; i <= NR; i++) {
            if (r[i] > max) max = r[i]
            if (r[i] < min) min = r[i]
            n++; sx += t[i]; sy += r[i]; sxx += t[i] * t[i]; sxy += t[i] * r[i]
        }
        slope = (n > 1 && n * sxx - sx * sx != 0) ? (n * sxy - sx * sy) / (n * sxx - sx * sx) * 60 : 0
        printf "menu actions: %d\n", steps
        printf "VmRSS at %d s: %d kB; after it min %d, max %d, last %d kB; trend %+.1f kB/min; VmHWM %d kB\n",
               t[base], r[base], min, max, r[NR], slope, hwm
        grew = r[NR] - r[base]
        if (grew > 1024) { printf "RSS grew after the first minute: yes (%+d kB)\n", grew; exit 1 }
        printf "RSS grew after the first minute: no (%+d kB)\n", grew
    }'
