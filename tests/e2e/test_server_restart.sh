#!/usr/bin/env bash
# The sound server restarts under a running analyser, on a private
# PulseAudio server: the program says once on stderr that it lost the
# server, stays up and answers the mouse while it is gone, and once the
# server is back on the same socket it says so once and records and plays
# again by itself: its own 1 kHz tone, chosen while the server was away, is
# heard back through the loopback. SIGTERM then ends it with exit 0 and the
# settings saved. With RESTART_DEVICE set the program records from that
# source (--device) rather than following the default, and must record from
# it again after the restart. Skips (77) where Xvfb or PulseAudio cannot
# start.
. "$(dirname "$0")/loopback_lib.sh"
lb_init "${1:?usage: $0 PROGRAM}"
lb_start_xvfb
lb_start_pulse
device=${RESTART_DEVICE:-}
if [ -n "$device" ]; then
    lb_start_app pulse --device "$device"
else
    lb_start_app pulse
fi
lb_wait_window

# lb_capture_source: the name of the source the program records from.
lb_capture_source() {
    local index
    index=$(lb_pulse_env pactl list short source-outputs | awk '$3 != "-" { print $2; exit }')
    [ -n "$index" ] && lb_pulse_env pactl list short sources | awk -v i="$index" '$1 == i { print $2 }'
}

lost="kestrelan: lost the sound server"
back="kestrelan: sound server back"

# lb_log_count TEXT: lines of the program's output that hold TEXT.
lb_log_count() { grep -c -F -e "$1" "$LB_TMP/app.log"; }

lb_choose Tone "1KHz Sine"
lb_choose Scale "Octave"
r=$(lb_wait_tallest oct 6 20 10) || lb_fail "1 kHz sine: tallest band $r"
lb_log "before: 1 kHz sine heard, tallest band $r"
source_before=$(lb_capture_source)
[ -z "$device" ] || [ "$source_before" = "$device" ] ||
    lb_fail "recording from '$source_before', not from --device $device"

# Silence first, so that the tone heard after the restart is new, not the
# last spectrum left standing.
lb_choose Tone "None"
start=$SECONDS
while r=$(lb_wait_tallest oct 6 10 0); do
    [ $((SECONDS - start)) -ge 20 ] && lb_fail "the 1 kHz band stayed up with no tone: $r"
    sleep 0.2
done
lb_log "tone off: the 1 kHz band fell ($r)"

# --- the server ends
lb_stop_pulse
lb_wait_log "$lost" 10 || lb_fail "nothing on stderr says the sound server was lost"
lb_log "stderr: $(grep -F -e "$lost" "$LB_TMP/app.log")"
# Long enough for an attempt or two to find no server.
sleep 5
lb_alive "$LB_APP_PID" || lb_fail "the program ended with the sound server"
lb_choose Tone "1KHz Sine"
lb_log "sound server gone: the program is up and its menus work"
[ "$(lb_log_count "$back")" = 0 ] || lb_fail "'$back' said with no server"

# --- the server is back on the same socket
lb_restart_pulse
lb_wait_log "$back" 20 || lb_fail "nothing on stderr says the sound server is back"
lb_log "stderr: $(grep -F -e "$back" "$LB_TMP/app.log")"
r=$(lb_wait_tallest oct 6 20 20) || lb_fail "after the restart, 1 kHz sine: tallest band $r"
lb_log "after: 1 kHz sine heard again, tallest band $r"
source_after=$(lb_capture_source)
[ "$source_after" = "$source_before" ] ||
    lb_fail "recording from '$source_after' after the restart, from '$source_before' before"
lb_log "recording from $source_after, as before"
[ "$(lb_log_count "$lost")" = 1 ] || lb_fail "'$lost' said $(lb_log_count "$lost") times"
[ "$(lb_log_count "$back")" = 1 ] || lb_fail "'$back' said $(lb_log_count "$back") times"
lb_choose Scale "Linear"

lb_end_with_scale 0 Linear
lb_log "passed"
