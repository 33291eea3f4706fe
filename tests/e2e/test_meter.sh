#!/usr/bin/env bash
# The terminal meter on a private PulseAudio loopback: a 1 kHz sine of
# amplitude 12000 / 32768 plays into the null sink, whose monitor is the
# default source. `kestrelan --meter` prints a line per interval whose LZeq
# and LAeq are the sine's level from the meter's definition,
# 20 log10(12000 / 32768) - 3.01 + 2.11 dB with --calibration 0, and whose
# LCpeak lies 3.01 dB above; SIGTERM ends it with the totals and exit 0.
# Then --levels-log under SIGKILL: every row written before the kill is
# whole, none is torn, and the rows go on from the header. No display is
# needed. Skips (77) where PulseAudio cannot start.
. "$(dirname "$0")/loopback_lib.sh"
lb_init "${1:?usage: $0 PROGRAM}"
lb_start_pulse
command -v paplay >/dev/null 2>&1 || lb_skip "paplay (pulseaudio-utils) is not installed"

lb_make_sine "$LB_TMP/sine.raw" 1000 120
env PULSE_SERVER="unix:$LB_PULSE_SOCKET" PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" \
    HOME="$LB_TMP/pulse/home" XDG_RUNTIME_DIR="$LB_TMP/pulse/run" \
    paplay --raw --rate=44100 --channels=2 --format=s16le "$LB_TMP/sine.raw" &
PLAY_PID=$!
trap 'lb_stop_pid "$PLAY_PID"; lb_cleanup' EXIT
expected=$(awk 'BEGIN { printf "%.3f", 20 * log(12000 / 32768) / log(10) - 3.0103 + 2.11 }')

# Waits up to 30 s for N interval lines in app.log (lines starting with a number).
wait_lines() {
    local n=$1 deadline=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$deadline" ]; do
        [ "$(grep -cE '^ *[0-9]' "$LB_TMP/app.log")" -ge "$n" ] && return 0
        lb_alive "$LB_APP_PID" || return 1
        sleep 0.1
    done
    return 1
}

# --- A weighting (the default): LAeq, LAFmax, LCpeak
lb_start_app pulse --meter --interval 0.5 --calibration 0
wait_lines 6 || lb_fail "no meter lines: $(cat "$LB_TMP/app.log")"
head -n 1 "$LB_TMP/app.log" | grep -qE '^ *time_s +LAeq +LAFmax +LCpeak$' ||
    lb_fail "header: $(head -n 1 "$LB_TMP/app.log")"
# The last complete line: the tone has played for a while by now.
line=$(grep -E '^ *[0-9]' "$LB_TMP/app.log" | tail -n 1)
awk -v e="$expected" '{ d = $2 - e; f = $3 - e; p = $4 - e - 3.0103;
    exit !(d < 0.3 && d > -0.3 && f < 0.3 && f > -0.3 && p < 0.5 && p > -0.5) }' <<<"$line" ||
    lb_fail "A line '$line', expected LAeq and LAFmax $expected, LCpeak 3.01 above"
lb_stop_app
[ "$LB_EXIT" = 0 ] || lb_fail "SIGTERM: exit $LB_EXIT, log: $(cat "$LB_TMP/app.log")"
grep -qE '^ *total +-?[0-9]' "$LB_TMP/app.log" || lb_fail "no total line: $(cat "$LB_TMP/app.log")"
lb_log "A: $line (expected $expected), totals on SIGTERM, exit 0"

# --- Z weighting, and the level log under SIGKILL
lb_start_app pulse --meter --interval 0.2 --calibration 0 --weighting z --levels-log ../levels.csv
wait_lines 8 || lb_fail "no Z lines: $(cat "$LB_TMP/app.log")"
head -n 1 "$LB_TMP/app.log" | grep -qE 'LZeq +LZFmax +LZpeak$' || lb_fail "Z header"
line=$(grep -E '^ *[0-9]' "$LB_TMP/app.log" | tail -n 1)
awk -v e="$expected" '{ d = $2 - e; exit !(d < 0.3 && d > -0.3) }' <<<"$line" ||
    lb_fail "Z line '$line', expected LZeq $expected"
shown=$(grep -cE '^ *[0-9]' "$LB_TMP/app.log")
kill -KILL "$LB_APP_PID"
wait "$LB_APP_PID" 2>/dev/null
LB_APP_PID=""
log="$LB_TMP/levels.csv"
head -n 1 "$log" | grep -q '^time_s,seconds,LAeq,LCeq,LZeq,' || lb_fail "log header: $(head -n 1 "$log")"
[ "$(tail -c 1 "$log" | od -An -c | tr -d ' ')" = '\n' ] || lb_fail "the log ends in a torn row"
rows=$(($(wc -l <"$log") - 1))
[ "$rows" -ge "$shown" ] || lb_fail "$shown lines shown but $rows rows in the log"
awk -F, 'NR > 1 && (NF != 18 || $1 !~ /^[0-9.]+$/) { print "row " NR ": " $0; bad = 1 } END { exit bad }' \
    "$log" || lb_fail "a torn or wrong row in the log"
awk -F, -v e="$expected" 'NR == 2 { t = $1 } NR > 2 { if ($1 - t < 0.199 || $1 - t > 0.201) bad = 1; t = $1 }
    NR > 3 { d = $5 - e; if (d > 0.3 || d < -0.3) bad = 1 } END { exit bad }' "$log" ||
    lb_fail "the log's rows do not follow each 0.2 s at LZeq $expected: $(cat "$log")"
lb_log "Z: $line; SIGKILL left $rows whole rows in the level log"
exit 0
