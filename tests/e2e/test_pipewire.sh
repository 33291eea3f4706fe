#!/usr/bin/env bash
# The analyser on PipeWire as a desktop runs it: a private pipewire,
# pipewire-pulse answering the PulseAudio protocol, and wireplumber as the
# session manager, with a null sink "loop" and the default source "loopin"
# remapped from its monitor.
#   - before the session manager has chosen a default source the server
#     names it "@DEFAULT_SOURCE@", which is no source: --list-devices must
#     not offer it;
#   - --list-devices names loopin first and the sink's monitor;
#   - a 1 kHz tone played on the sink by another program shows in the
#     Octave view, and the program's own 500 Hz tone is heard back;
#   - the sink goes away under the running program: it stays up and its
#     menus work;
#   - SIGTERM ends it with exit 0 and RTA.DAT written.
# Skips (77) where Xvfb or PipeWire is missing or cannot start.
. "$(dirname "$0")/loopback_lib.sh"
lb_init "${1:?usage: $0 PROGRAM}"
lb_start_xvfb
lb_start_pipewire
lb_log "server: $(lb_pulse_env pactl info | sed -n 's/^Server Name: //p')"

# --- no session manager yet: the server has no default source
lb_log "default source before the session manager: $(lb_pulse_env pactl get-default-source 2>&1)"
listed=$(lb_pulse_env "$LB_PROGRAM" --list-devices 2>&1) || lb_fail "--list-devices failed: $listed"
case "$listed" in
*@DEFAULT_SOURCE@*) lb_fail "--list-devices offers the server's placeholder: $(echo "$listed" | tr '\n' ' ')" ;;
esac
lb_log "devices before the session manager: $(echo "$listed" | tr '\n' ' ')"

lb_start_wireplumber
listed=$(lb_pulse_env "$LB_PROGRAM" --list-devices 2>&1) || lb_fail "--list-devices failed: $listed"
[ "$(echo "$listed" | head -n 1)" = loopin ] || lb_fail "--list-devices: loopin is not first: $(echo "$listed" | tr '\n' ' ')"
echo "$listed" | grep -qx loop.monitor || lb_fail "--list-devices: no loop.monitor: $(echo "$listed" | tr '\n' ' ')"
lb_log "devices: $(echo "$listed" | tr '\n' ' ')"

lb_start_app pulse
lb_wait_window
lb_log "window $LB_WIN on $DISPLAY, PipeWire loopback"

# --- another program plays a 1 kHz tone on the sink
lb_make_sine "$LB_TMP/sine1k.raw" 1000 60
timeout 90 env PULSE_SERVER="unix:$LB_PULSE_SOCKET" PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" \
    pacat --playback --device=loop --raw --format=s16le --rate=44100 --channels=2 "$LB_TMP/sine1k.raw" \
    >"$LB_TMP/pacat.log" 2>&1 &
player=$!
lb_choose Scale "Octave"
r=$(lb_wait_tallest oct 6 20 15) || lb_fail "a 1 kHz tone played on the sink: tallest band $r"
lb_log "1 kHz tone from another program: tallest band $r"
lb_stop_pid "$player"

# --- the program's own tone comes back through the monitor
lb_choose Tone "500Hz Sine"
r=$(lb_wait_tallest oct 5 20 15) || lb_fail "own 500 Hz tone: tallest band $r"
lb_log "own 500 Hz tone: tallest band $r"

# --- the sink, and with it the capture source's input, goes away
lb_unload_module module-null-sink "null sink"
lb_choose Tone "None"
lb_choose Scale "Linear"
lb_log "sink removed: the program is up and its menus work"

lb_end_with_scale 0 Linear
lb_log "passed"
