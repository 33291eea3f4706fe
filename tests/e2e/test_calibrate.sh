#!/usr/bin/env bash
# kestrelan --calibrate on a private PulseAudio server: a 1 kHz sine played
# into the null sink comes back on the capture source as a calibrator would
# sound; the program listens without a window, prints the old and the new
# calibration value and stores the new one in RTA.DAT, the value that makes
# the tone read 94 dB (computed here from the sine's amplitude: a sine of
# amplitude A reads 20 log10(A) - 0.90 dB before calibration). With the
# sine gone it hears silence: one line on stderr, exit 1, RTA.DAT as it
# was. Onto a full standard output it stores the value and says it could not
# print it, exit 1. Skips (77) where PulseAudio cannot start.
. "$(dirname "$0")/loopback_lib.sh"
lb_init "${1:?usage: $0 PROGRAM}"
lb_start_pulse
PLAY_PID=""
trap 'lb_stop_pid "$PLAY_PID"; lb_cleanup' EXIT

# The sine of lb_make_sine has the amplitude 12000 / 32767.
lb_make_sine "$LB_TMP/tone.raw" 1000 120
env PULSE_SERVER="unix:$LB_PULSE_SOCKET" PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" \
    pacat --playback -d loop --format=s16le --rate=44100 --channels=2 "$LB_TMP/tone.raw" \
    >"$LB_TMP/pacat.log" 2>&1 &
PLAY_PID=$!

calibrate() {  # calibrate [ARGUMENT...]: the program in the work directory
    (
        cd "$LB_TMP/work" || exit 1
        exec timeout 60 env -u DISPLAY SDL_AUDIODRIVER=pulseaudio \
            PULSE_SERVER="unix:$LB_PULSE_SOCKET" PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" \
            "$LB_PROGRAM" --calibrate "$@"
    ) >"$LB_TMP/out.txt" 2>"$LB_TMP/app.log"
}

# Let the tone reach the monitor before listening.
sleep 1
status=0
calibrate 94 || status=$?
[ "$status" = 0 ] || lb_fail "--calibrate 94 ended with $status"
out=$(cat "$LB_TMP/out.txt")
lb_log "$out"
expected=$(python3 -c 'import math; print("%.2f" % (94 - (20 * math.log10(12000 / 32767) - 0.90)))')
case "$out" in
"calibration: 100.00 dB -> "*" dB (a "*" Hz tone set to 94.0 dB)") ;;
*) lb_fail "printed: $out" ;;
esac
stored=$(lb_settings | cut -d' ' -f1)
python3 - "$stored" "$expected" <<'PY' || lb_fail "RTA.DAT holds $stored, not about $expected"
import sys
stored, expected = float(sys.argv[1]), float(sys.argv[2])
sys.exit(0 if abs(stored - expected) <= 0.2 else 1)
PY
printed=$(sed -E 's/.*-> ([0-9.-]+) dB.*/\1/' <<<"$out")
python3 -c 'import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) < 0.006 else 1)' \
    "$printed" "$stored" || lb_fail "printed $printed, stored $stored"
lb_log "stored $stored dB (expected $expected dB)"

# Standard output on a full disk: the value is stored, and the run says it
# could not print it (one line, exit 1), never a silent failure.
status=0
(
    cd "$LB_TMP/work" || exit 1
    exec timeout 60 env -u DISPLAY SDL_AUDIODRIVER=pulseaudio \
        PULSE_SERVER="unix:$LB_PULSE_SOCKET" PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" \
        "$LB_PROGRAM" --calibrate 104
) >/dev/full 2>"$LB_TMP/app.log" || status=$?
want="kestrelan: cannot write to standard output (No space left on device); the calibration was stored"
[ "$status" = 1 ] && [ "$(cat "$LB_TMP/app.log")" = "$want" ] ||
    lb_fail "--calibrate onto /dev/full: exit $status, stderr '$(cat "$LB_TMP/app.log")'"
full=$(lb_settings | cut -d' ' -f1)
python3 -c 'import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2]) - 10) <= 0.2 else 1)' \
    "$full" "$stored" || lb_fail "after --calibrate 104 onto /dev/full RTA.DAT holds $full (94 gave $stored)"
lb_log "onto /dev/full: exit 1, '$want', stored $full dB"

# The sine stops: silence is refused and nothing changes.
lb_stop_pid "$PLAY_PID"
PLAY_PID=""
cp "$LB_TMP/work/RTA.DAT" "$LB_TMP/before.dat"
status=0
calibrate 114 || status=$?
[ "$status" = 1 ] || lb_fail "--calibrate on silence ended with $status"
err=$(cat "$LB_TMP/app.log")
[ "$(wc -l <"$LB_TMP/app.log")" = 1 ] || lb_fail "stderr: $err"
case "$err" in
"kestrelan: --calibrate: heard silence"*"nothing changed") ;;
*) lb_fail "stderr: $err" ;;
esac
[ ! -s "$LB_TMP/out.txt" ] || lb_fail "printed on silence: $(cat "$LB_TMP/out.txt")"
cmp -s "$LB_TMP/work/RTA.DAT" "$LB_TMP/before.dat" || lb_fail "RTA.DAT changed on silence"
lb_log "passed"
