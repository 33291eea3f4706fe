#!/usr/bin/env bash
# The audio goes away under a running analyser, on a private PulseAudio
# server: first the capture source is removed, then the server itself ends.
# Each time the program must stay up and answer the mouse (a menu opens and
# its choice is taken); the lost server is reported on stderr once, and
# SIGTERM, while the program is still waiting for the server to return,
# ends it with exit 0 and the settings saved. Skips (77) where Xvfb or
# PulseAudio cannot start.
. "$(dirname "$0")/loopback_lib.sh"
lb_init "${1:?usage: $0 PROGRAM}"
lb_start_xvfb
lb_start_pulse
lb_start_app pulse
lb_wait_window

lb_choose Tone "1KHz Sine"
lb_choose Scale "Octave"
r=$(lb_wait_tallest oct 6 20 10) || lb_fail "1 kHz sine: tallest band $r"
lb_log "before: 1 kHz sine heard, tallest band $r"

# --- the capture source disappears
lb_unload_module module-remap-source "capture source"
lb_choose Scale "Log"
lb_log "capture source removed: the program is up and its menus work"

# --- the server ends
lb_stop_pulse
sleep 1
lb_alive "$LB_APP_PID" || lb_fail "the program ended with the sound server"
lb_choose Scale "Linear"
lb_choose Tone "None"
lb_log "sound server gone: the program is up and its menus work"
# It says why once, and goes on trying (every 2 s) without saying more.
sleep 3
lost=$(grep -c -F "kestrelan: lost the sound server" "$LB_TMP/app.log")
[ "$lost" = 1 ] || lb_fail "the lost server was reported $lost times on stderr"
! grep -q -F "kestrelan: sound server back" "$LB_TMP/app.log" || lb_fail "'back' said with no server"

lb_end_with_scale 0 Linear
lb_log "passed"
