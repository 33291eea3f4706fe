#!/usr/bin/env bash
# How soon the analyser ends once it is asked to, watched from outside: each
# row starts the real program on a private Xvfb display and PulseAudio
# server, waits for its window, changes the scale (so that the settings it
# saves are not the defaults), ends it one way, and gives it one second from
# the moment it was asked to be gone, with exit status 0 and the settings
# saved. The window's shut-down waits for its capture thread instead of a
# fixed pause, and a sound server that stopped answering (SIGSTOP) keeps
# nothing waiting, however far its retries have got.
#
#   row            server     how it ends
#   TERM, INT, HUP answering  the signal
#   close          answering  the window manager's close request
#   silent-1       stopped    SIGTERM 1 s after start (the start's wait)
#   silent-3       stopped    SIGTERM 3 s after start (retrying the server)
#   silent-6       stopped    SIGTERM 6 s after start (retrying again)
#
# The deadline is a condition polled every 20 ms, not a measure of speed:
# a normal ending takes a few tens of milliseconds. Skips (77) where Xvfb or
# PulseAudio cannot start.
. "$(dirname "$0")/loopback_lib.sh"
lb_init "${1:?usage: $0 PROGRAM}"
lb_start_xvfb
lb_start_pulse

DEADLINE_MS=1000

now_ms() { date +%s%3N; }

# ends_within NAME: waits for the program to end, at most DEADLINE_MS after
# ASKED_MS; sets LB_EXIT and fails when it is still there.
ends_within() {
    local name=$1 took
    while lb_alive "$LB_APP_PID"; do
        if [ $(($(now_ms) - ASKED_MS)) -gt "$DEADLINE_MS" ]; then
            kill -KILL "$LB_APP_PID" 2>/dev/null
            wait "$LB_APP_PID" 2>/dev/null
            LB_APP_PID=""
            lb_fail "$name: still running ${DEADLINE_MS} ms after it was asked to end"
        fi
        sleep 0.02
    done
    took=$(($(now_ms) - ASKED_MS))
    LB_EXIT=0
    wait "$LB_APP_PID" || LB_EXIT=$?
    LB_APP_PID=""
    [ "$LB_EXIT" = 0 ] || lb_fail "$name: exit status $LB_EXIT"
    lb_log "$name: ended ${took} ms after it was asked to, exit 0"
}

# settings_scale: the scale RTA.DAT holds (the fifth field of lb_settings).
settings_scale() { lb_settings | cut -d' ' -f5; }

for how in TERM INT HUP close; do
    rm -f "$LB_TMP/work/RTA.DAT"
    lb_start_app pulse
    lb_wait_window
    lb_choose Scale "Log"
    ASKED_MS=$(now_ms)
    if [ "$how" = close ]; then
        timeout 10 python3 "$LB_DIR/close_window.py" "$LB_WIN" || lb_fail "could not ask the window to close"
    else
        kill -"$how" "$LB_APP_PID"
    fi
    ends_within "$how"
    [ "$(settings_scale)" = 1 ] || lb_fail "$how: RTA.DAT holds '$(lb_settings)', not the Log scale"
done

kill -STOP "$LB_PULSE_PID" || lb_fail "could not stop the sound server"
for after in 1 3 6; do
    rm -f "$LB_TMP/work/RTA.DAT"
    lb_start_app pulse
    sleep "$after"
    lb_alive "$LB_APP_PID" || lb_fail "silent-$after: the program ended by itself"
    ASKED_MS=$(now_ms)
    kill -TERM "$LB_APP_PID"
    ends_within "silent-$after"
    [ "$(lb_settings | wc -w)" = 9 ] || lb_fail "silent-$after: RTA.DAT: $(lb_settings)"
done
kill -CONT "$LB_PULSE_PID"
lb_log "passed"
