#!/usr/bin/env bash
# A sound server that takes the connection and then never answers: the
# private PulseAudio server stopped with SIGSTOP, as a frozen or stopped
# server is. Each row is what runs while the server is stopped, and what
# must follow; every wait is a generous deadline (the start's own wait is a
# few seconds, where SDL's audio waited a minute and more).
#
#   --list-devices       exit 1 within 20 s, nothing on stdout, one line on
#                        stderr naming the server that did not answer
#   --device loopin      exit 1 within 20 s, the same line, naming the device
#   a full queue         --list-devices on a stopped server whose queue of
#                        connections is full (other clients tried it): the
#                        same, though the server refuses the connection
#   SIGTERM in the wait  the window is shown while the program waits; SIGTERM
#                        ends it within 10 s with exit 0
#   SIGINT in the wait   the same
#   close in the wait    the same for a close request of the window
#   --meter              said once with its retries, then waited for (no
#                        "no capture device"); SIGTERM: exit 0
#   a start-up box       (the server running) SIGTERM while it waits ends the
#                        session without a word of the server or the capture
#   the analyser         the window is shown while it waits; then once each
#                        the line naming the server (with the reconnect
#                        loop) and "Unable to start WAVEIN thread"; once the
#                        server runs again (SIGCONT) the tone's stream opens
#                        on it by itself ("sound server back; tone resumed"),
#                        and capture starts on it: the screen is drawn, and
#                        the 1 kHz tone chosen then is heard back through
#                        the loopback; SIGTERM: exit 0
#
# Skips (77) where Xvfb or PulseAudio cannot start.
. "$(dirname "$0")/loopback_lib.sh"
lb_init "${1:?usage: $0 PROGRAM}"
lb_start_xvfb
lb_start_pulse
# stopped_server: a fresh server, stopped, so that each row finds its queue
# of connections empty.
stopped_server() {
    kill -CONT "$LB_PULSE_PID" 2>/dev/null
    lb_restart_pulse
    kill -STOP "$LB_PULSE_PID" || lb_fail "could not stop the sound server"
}
kill -STOP "$LB_PULSE_PID" || lb_fail "could not stop the sound server"
server="unix:$LB_PULSE_SOCKET"
silent="kestrelan: the sound server $server did not answer"

# run_cli NAME ARGUMENT...: the program on the stopped server, its output in
# $LB_TMP/NAME.out and .err; sets RC (124 when it ran past the deadline).
run_cli() {
    local name=$1
    shift
    RC=0
    (cd "$LB_TMP/work" && env PULSE_SERVER="$server" PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" \
        timeout 20 "$LB_PROGRAM" "$@") >"$LB_TMP/$name.out" 2>"$LB_TMP/$name.err" || RC=$?
}

# --- the command line
run_cli list --list-devices
[ "$RC" != 124 ] || lb_fail "--list-devices: still waiting after 20 s"
[ "$RC" = 1 ] || lb_fail "--list-devices: exit $RC, not 1; stderr: $(cat "$LB_TMP/list.err")"
[ ! -s "$LB_TMP/list.out" ] || lb_fail "--list-devices: printed $(cat "$LB_TMP/list.out")"
[ "$(cat "$LB_TMP/list.err")" = "$silent" ] ||
    lb_fail "--list-devices: stderr is '$(cat "$LB_TMP/list.err")', not '$silent'"
lb_log "--list-devices: exit 1, '$silent'"

stopped_server
run_cli device --device loopin
[ "$RC" != 124 ] || lb_fail "--device: still waiting after 20 s"
[ "$RC" = 1 ] || lb_fail "--device: exit $RC, not 1; stderr: $(cat "$LB_TMP/device.err")"
[ "$(wc -l <"$LB_TMP/device.err")" = 1 ] && grep -q -F -e "$silent" "$LB_TMP/device.err" &&
    grep -q -F "'loopin'" "$LB_TMP/device.err" ||
    lb_fail "--device: stderr is '$(cat "$LB_TMP/device.err")'"
lb_log "--device: exit 1, $(cat "$LB_TMP/device.err")"

stopped_server
timeout 60 python3 - "$LB_PULSE_SOCKET" "$LB_TMP/filled" <<'PY' &
import socket, sys, time
held = []
while len(held) < 4096:
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.setblocking(False)
    try:
        s.connect(sys.argv[1])
    except BlockingIOError:
        break
    held.append(s)
open(sys.argv[2], "w").write("%d\n" % len(held))
time.sleep(50)
PY
filler=$!
for i in $(seq 1 100); do
    [ -s "$LB_TMP/filled" ] && break
    sleep 0.1
done
[ -s "$LB_TMP/filled" ] || {
    kill "$filler" 2>/dev/null
    lb_fail "could not fill the server's queue of connections"
}
run_cli full --list-devices
kill "$filler" 2>/dev/null
wait "$filler" 2>/dev/null
[ "$RC" = 1 ] && [ "$(cat "$LB_TMP/full.err")" = "$silent" ] ||
    lb_fail "a full queue: exit $RC, stderr '$(cat "$LB_TMP/full.err")'"
lb_log "a full queue ($(cat "$LB_TMP/filled") connections waiting): exit 1, the same line"

# --- the analyser
# wait_shown: waits up to 20 s for the program's window to be shown; sets LB_WIN.
wait_shown() {
    local start=$SECONDS
    LB_WIN=""
    while [ $((SECONDS - start)) -lt 20 ]; do
        LB_WIN=$(timeout 5 xdotool search --class '^HOSTAPICLASS$' 2>/dev/null | head -n 1)
        [ -n "$LB_WIN" ] && timeout 5 xwininfo -id "$LB_WIN" 2>/dev/null | grep -q 'IsViewable' &&
            return 0
        lb_alive "$LB_APP_PID" || lb_fail "the program ended before its window was shown"
        sleep 0.1
    done
    return 1
}

# wait_end SECONDS: waits for the program to end; sets LB_EXIT.
wait_end() {
    local start=$SECONDS
    while lb_alive "$LB_APP_PID"; do
        [ $((SECONDS - start)) -ge "$1" ] && return 1
        sleep 0.1
    done
    LB_EXIT=0
    wait "$LB_APP_PID" || LB_EXIT=$?
    LB_APP_PID=""
}

for how in TERM INT close; do
    stopped_server
    lb_start_app pulse
    wait_shown || lb_fail "$how in the wait: no window shown within 20 s"
    if [ "$how" = close ]; then
        timeout 10 python3 "$LB_DIR/close_window.py" "$LB_WIN" || lb_fail "could not ask the window to close"
    else
        kill -"$how" "$LB_APP_PID"
    fi
    wait_end 10 || lb_fail "$how in the wait: still running 10 s later"
    [ "$LB_EXIT" = 0 ] || lb_fail "$how in the wait: exit $LB_EXIT"
    lb_log "$how while the program waits for the server: exit 0"
done

# --meter on the stopped server: said once, with its retries, and waited
# for as the window waits (never "no capture device" at once after it);
# SIGTERM ends it with its totals, exit 0
stopped_server
lb_start_app pulse --meter
lb_wait_log "$silent; trying again every 2 s" 20 || lb_fail "--meter: $(cat "$LB_TMP/app.log")"
sleep 2
lb_alive "$LB_APP_PID" || lb_fail "--meter gave up on the stopped server: $(cat "$LB_TMP/app.log")"
kill -TERM "$LB_APP_PID"
wait_end 10 || lb_fail "--meter: still running 10 s after SIGTERM"
[ "$LB_EXIT" = 0 ] && ! grep -q 'no capture device' "$LB_TMP/app.log" &&
    [ "$(grep -c '^kestrelan: ' "$LB_TMP/app.log")" = 1 ] ||
    lb_fail "--meter on the stopped server: exit $LB_EXIT, $(cat "$LB_TMP/app.log")"
lb_log "--meter waits for the stopped server, SIGTERM: exit 0"

stopped_server
lb_start_app pulse
wait_shown || lb_fail "no window shown within 20 s"
lb_log "the window is shown while the program waits for the server"

lb_wait_log "Debug: Unable to start WAVEIN thread" 20 || lb_fail "no 'Unable to start WAVEIN thread'"
[ "$(grep -c -x -F -e "$silent; trying again every 2 s" "$LB_TMP/app.log")" = 1 ] ||
    lb_fail "not one line '$silent; trying again every 2 s'"
box=$(lb_wait_box Debug) || lb_fail "no message box titled Debug"
click_box_ok "$box"

kill -CONT "$LB_PULSE_PID"
lb_wait_log "kestrelan: sound server back; tone resumed" 20 ||
    lb_fail "the server runs again: nothing says the tone resumed"
lb_pulse_env pactl list sink-inputs | grep -q 'application.name = "Kestrelan"' ||
    lb_fail "the server runs again: no stream of the program plays on it"
lb_log "the server runs again: the tone's stream plays on it"
# Until capture runs the screen stays black; the first frame is the sign.
lb_wait_state main 30 || lb_fail "the server runs again: capture does not start (the screen stays black)"
lb_choose Tone "1KHz Sine"
lb_choose Scale "Octave"
r=$(lb_wait_tallest oct 6 20 20) || lb_fail "the server runs again, 1 kHz sine: tallest band $r"
lb_log "the server runs again: capture starts, the 1 kHz sine is heard, tallest band $r"
lb_stop_app
[ "$LB_EXIT" = 0 ] || lb_fail "exit $LB_EXIT after SIGTERM"
[ "$(grep -c -F -e "$silent" "$LB_TMP/app.log")" = 1 ] || lb_fail "the silent server said more than once"

# A stop signal while a start-up box waits, the server running: the
# session ends (exit 1: its settings file could not be read) without a word
# about the server or the capture, which were never asked for
mkdir -p "$LB_TMP/work/unreadable.DAT"
lb_start_app pulse --settings unreadable.DAT
lb_wait_box kestrelan >/dev/null || lb_fail "no start-up box for the unreadable settings file"
kill -TERM "$LB_APP_PID"
wait_end 10 || lb_fail "SIGTERM during the start-up box: still running 10 s later"
[ "$LB_EXIT" = 1 ] && ! grep -q -e 'did not answer' -e 'Unable to start WAVEIN thread' "$LB_TMP/app.log" ||
    lb_fail "SIGTERM during the start-up box: exit $LB_EXIT, $(cat "$LB_TMP/app.log")"
lb_log "SIGTERM during a start-up box: nothing said of the server or the capture"
lb_log "passed"
