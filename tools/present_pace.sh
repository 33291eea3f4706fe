#!/usr/bin/env bash
# When the running analyser presents its pictures, seen from outside: the
# program on the loopback setup (a private Xvfb and PulseAudio server) hears
# its own 1 kHz tone in the Linear view, and strace records the time of each
# picture the main thread sends to the X server (the shared-memory put, one
# 40-byte request written on its own) over SPAN seconds (default 20).
#   tools/present_pace.sh [PROGRAM]   default build/kestrelan
# Prints the pictures per second and the spacing of consecutive ones (least,
# median, largest, and how many came within 10 ms of the one before), which
# should be one block (46 ms at 44.1 kHz) each. Needs strace; exits 77
# without it.
root=$(cd "$(dirname "$0")/.." && pwd)
command -v strace >/dev/null || {
    echo "present_pace.sh: strace is missing" >&2
    exit 77
}
span=${SPAN:-20}
. "$root/tests/e2e/loopback_lib.sh"
LB_NAME=present_pace
LB_DEADLINE=$((span + 240))
lb_init "${1:-$root/build/kestrelan}"
lb_start_xvfb
lb_start_pulse
lb_start_app pulse
lb_wait_window
lb_choose Tone "1KHz Sine"
lb_choose Scale "Linear"
timeout 5 xdotool mousemove 0 0
sleep 3
trace=$LB_TMP/present.trace
timeout -s INT "$span" strace -q -ttt -e trace=writev -p "$LB_APP_PID" -o "$trace" 2>/dev/null
lb_stop_app
awk '/writev\(/ && / = 40$/ { t[n++] = $1 }
     END {
         if (n < 2) { print "present_pace.sh: no pictures seen"; exit 1 }
         for (k = 1; k < n; k++) { d[k] = (t[k] - t[k - 1]) * 1000; if (d[k] < 10) near++ }
         m = n - 1
         for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (d[j] < d[i]) { x = d[i]; d[i] = d[j]; d[j] = x }
         printf "%d pictures in %.1f s: %.2f a second\n", n, t[n - 1] - t[0], (n - 1) / (t[n - 1] - t[0])
         printf "spacing: least %.1f ms, median %.1f ms, largest %.1f ms; %d within 10 ms of the one before\n",
             d[1], d[int((m + 1) / 2)], d[m], near
     }' "$trace"
