#!/usr/bin/env bash
# What the window program's command line writes, attacked from outside, on a
# private PulseAudio server that lists its sources.
#
# Writes that fail: each run below is one line on stderr naming the cause
# and exit 1, never a silent success.
#   --help, --version, --list-devices  >/dev/full   "(No space left on device)"
#   the same                           >&- (closed) "(Bad file descriptor)"
#   --analyse FILE --levels - / --csv -  >&- (closed) "standard output: is closed"
#   --analyse FILE --calibrate         the same two, and >/dev/full
#                                      "cannot write to standard output (...)"
#
# Terminal safety: a name or value holding control characters reaches stderr
# with them escaped ("\x1b[2J"), never raw:
#   --device $'\e[2J'           no such device, exit 1
#   $'\e[2J' as an argument     a usage error, exit 2
#   DISPLAY=$'\e[2J'            no display, exit 1
#   KESTRELAN_ZOOM=$'\e[2J'     the analyser runs and says the value is ignored
#
# Skips (77) where Xvfb or PulseAudio cannot start.
. "$(dirname "$0")/loopback_lib.sh"
lb_init "${1:?usage: $0 PROGRAM}"
lb_start_xvfb
lb_start_pulse

# on_server ARGUMENT...: the program as a client of the private server.
on_server() {
    env PULSE_SERVER="unix:$LB_PULSE_SOCKET" PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" \
        timeout 60 "$LB_PROGRAM" "$@"
}

[ -n "$(on_server --list-devices 2>/dev/null)" ] || lb_fail "--list-devices lists nothing on the server"

for option in --help --version --list-devices; do
    for target in full closed; do
        rc=0
        if [ "$target" = full ]; then
            on_server "$option" >/dev/full 2>"$LB_TMP/err" || rc=$?
            cause="No space left on device"
        else
            on_server "$option" >&- 2>"$LB_TMP/err" || rc=$?
            cause="Bad file descriptor"
        fi
        want="kestrelan: cannot write to standard output ($cause)"
        [ "$rc" = 1 ] || lb_fail "$option onto $target stdout: exit $rc"
        [ "$(cat "$LB_TMP/err")" = "$want" ] ||
            lb_fail "$option onto $target stdout: stderr '$(cat "$LB_TMP/err")', not '$want'"
        lb_log "$option onto $target stdout: exit 1, '$want'"
    done
done

# The file analysis onto a closed standard output: said as such (not as
# "the file being analysed", whose descriptor would take its number)
python3 - "$LB_TMP/tone.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb")
w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
w.writeframes(b"".join(struct.pack("<hh", v, v) for v in
    (int(8000 * math.sin(2 * math.pi * 1000 * i / 44100)) for i in range(3 * 44100))))
PY
for option in "--levels -" "--csv -" --calibrate; do
    rc=0
    # shellcheck disable=SC2086 # the option and its value as two words
    on_server --analyse "$LB_TMP/tone.wav" $option >&- 2>"$LB_TMP/err" || rc=$?
    want="kestrelan: standard output: is closed"
    [ "$rc" = 1 ] && [ "$(cat "$LB_TMP/err")" = "$want" ] ||
        lb_fail "--analyse $option onto closed stdout: exit $rc, '$(cat "$LB_TMP/err")'"
done
lb_log "--analyse onto closed stdout: exit 1, 'is closed'"
# The calibration value from a recording onto a full disk.
rc=0
on_server --analyse "$LB_TMP/tone.wav" --calibrate >/dev/full 2>"$LB_TMP/err" || rc=$?
want="kestrelan: cannot write to standard output (No space left on device)"
[ "$rc" = 1 ] && [ "$(cat "$LB_TMP/err")" = "$want" ] ||
    lb_fail "--analyse --calibrate onto /dev/full: exit $rc, '$(cat "$LB_TMP/err")'"
lb_log "--analyse --calibrate onto /dev/full: exit 1, '$want'"

# raw_free FILE WHAT: FILE holds the escape as text and no ESC byte.
raw_free() {
    ! grep -q $'\e' "$1" || lb_fail "$2: a raw ESC reached stderr: $(od -c "$1" | head -n 3)"
    grep -q -F '\x1b[2J' "$1" || lb_fail "$2: the value is not shown escaped: $(cat "$1")"
}

rc=0
on_server --device $'\e[2J' 2>"$LB_TMP/err" || rc=$?
[ "$rc" = 1 ] || lb_fail "--device with control characters: exit $rc"
raw_free "$LB_TMP/err" "--device"
lb_log "--device: exit 1, $(head -n 1 "$LB_TMP/err")"

rc=0
on_server $'\e[2J' 2>"$LB_TMP/err" || rc=$?
[ "$rc" = 2 ] || lb_fail "a control-character argument: exit $rc"
raw_free "$LB_TMP/err" "a usage error"
lb_log "a usage error: exit 2, $(head -n 1 "$LB_TMP/err")"

rc=0
DISPLAY=$'\e[2J' on_server 2>"$LB_TMP/err" || rc=$?
[ "$rc" = 1 ] || lb_fail "DISPLAY with control characters: exit $rc"
raw_free "$LB_TMP/err" "DISPLAY"
lb_log "DISPLAY: exit 1, $(cat "$LB_TMP/err")"

(
    cd "$LB_TMP/work" || exit 1
    exec env KESTRELAN_ZOOM=$'\e[2J' PULSE_SERVER="unix:$LB_PULSE_SOCKET" \
        PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" "$LB_PROGRAM"
) >"$LB_TMP/app.log" 2>&1 &
LB_APP_PID=$!
lb_wait_window
lb_stop_app
[ "$LB_EXIT" = 0 ] || lb_fail "KESTRELAN_ZOOM with control characters: exit $LB_EXIT"
raw_free "$LB_TMP/app.log" "KESTRELAN_ZOOM"
lb_log "KESTRELAN_ZOOM: $(grep -F KESTRELAN_ZOOM "$LB_TMP/app.log")"
lb_log "passed"
