#!/usr/bin/env bash
# Without any capture device the terminal meter is one line on stderr and
# exit 1; so is a level log that cannot be opened (a directory, a pipe that
# nobody reads). Then the terminal meter on a private PulseAudio loopback: a 1 kHz sine of
# amplitude 12000 / 32768 plays into the null sink, whose monitor is the
# default source. `kestrelan --meter` prints a line per interval whose LZeq
# and LAeq are the sine's level from the meter's definition,
# 20 log10(12000 / 32768) - 3.01 + 2.11 dB with --calibration 0, and whose
# LCpeak lies 3.01 dB above; SIGTERM ends it with the totals and exit 0;
# standard output on /dev/full is one line and exit 1.
# Then --levels-log under SIGKILL: every row written before the kill is
# whole, none is torn, and the rows go on from the header, its sidecar
# naming the header's columns; a log that
# cannot be written (/dev/full) is said once and the meter goes on; the
# chosen capture source removed while the server stays up ends the meter
# with its totals, one line naming the device and exit 1; the server
# restarting under the meter leaves it running and its lines come back at
# the tone's level. Last,
# the window on a private Xvfb with --levels-log, killed by SIGKILL: its log
# holds whole rows at the sine's level, and rows at its level come in while
# a start-up box waits. Skips (77) where PulseAudio or Xvfb
# cannot start.
. "$(dirname "$0")/loopback_lib.sh"
lb_init "${1:?usage: $0 PROGRAM}"

# --- no capture device at all (no sound server, SDL's disk driver with no
# input file): one line on stderr, exit 1
status=0
(cd "$LB_TMP/work" && timeout 60 env -u DISPLAY SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILEIN="$LB_TMP/missing/in.raw" PULSE_SERVER="unix:$LB_TMP/no-server" \
    "$LB_PROGRAM" --meter) >"$LB_TMP/none.out" 2>"$LB_TMP/none.err" || status=$?
[ "$status" = 1 ] || lb_fail "no capture device: exit $status"
[ "$(grep -c '^kestrelan: ' "$LB_TMP/none.err")" = 1 ] && [ ! -s "$LB_TMP/none.out" ] ||
    lb_fail "no capture device: $(cat "$LB_TMP/none.err")"

# --- a level log that cannot be opened: a directory, a pipe that nobody
# reads (which must not block the start): one line naming it, exit 1
mkdir -p "$LB_TMP/logdir"
mkfifo "$LB_TMP/logpipe"
for log in logdir:'cannot open' logpipe:'is a pipe that nobody reads'; do
    status=0
    (cd "$LB_TMP/work" && timeout 60 env -u DISPLAY SDL_AUDIODRIVER=disk \
        SDL_DISKAUDIOFILEIN="$LB_TMP/missing/in.raw" PULSE_SERVER="unix:$LB_TMP/no-server" \
        "$LB_PROGRAM" --meter --levels-log "../${log%%:*}") >"$LB_TMP/log.out" 2>"$LB_TMP/log.err" ||
        status=$?
    [ "$status" = 1 ] && [ "$(wc -l <"$LB_TMP/log.err")" = 1 ] &&
        grep -q "^kestrelan: \.\./${log%%:*}: ${log#*:}" "$LB_TMP/log.err" ||
        lb_fail "--levels-log ${log%%:*}: exit $status, $(cat "$LB_TMP/log.err")"
done

lb_start_pulse
command -v paplay >/dev/null 2>&1 || lb_skip "paplay (pulseaudio-utils) is not installed"

lb_make_sine "$LB_TMP/sine.raw" 1000 120
# start_play: the sine into the null sink, in the background (PLAY_PID).
start_play() {
    env PULSE_SERVER="unix:$LB_PULSE_SOCKET" PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" \
        HOME="$LB_TMP/pulse/home" XDG_RUNTIME_DIR="$LB_TMP/pulse/run" \
        paplay --raw --rate=44100 --channels=2 --format=s16le "$LB_TMP/sine.raw" 2>>"$LB_TMP/paplay.log" &
    PLAY_PID=$!
}
start_play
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
head -n 1 "$LB_TMP/app.log" | grep -qE '^ *time_s +LAeq +LAFmax +LCpeak +utc$' ||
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

# --- Stereo: both channels, each with its three columns, and each line's
# UTC start (ISO 8601, within a minute of the clock's time)
lb_start_app pulse --meter --interval 0.5 --calibration 0 --monitor stereo
wait_lines 4 || lb_fail "no Stereo lines: $(cat "$LB_TMP/app.log")"
head -n 1 "$LB_TMP/app.log" |
    grep -qE '^ *time_s +L:LAeq +L:LAFmax +L:LCpeak +R:LAeq +R:LAFmax +R:LCpeak +utc$' ||
    lb_fail "Stereo header: $(head -n 1 "$LB_TMP/app.log")"
line=$(grep -E '^ *[0-9]' "$LB_TMP/app.log" | tail -n 1)
awk -v e="$expected" '{ l = $2 - e; r = $5 - e; exit !(l < 0.3 && l > -0.3 && r < 0.3 && r > -0.3) }' \
    <<<"$line" || lb_fail "Stereo line '$line', expected LAeq $expected on both"
utc=$(awk '{ print $8 }' <<<"$line")
[[ "$utc" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z$ ]] &&
    [ $(($(date -u +%s) - $(date -u -d "$utc" +%s))) -lt 60 ] || lb_fail "Stereo line's utc '$utc'"
lb_stop_app
[ "$LB_EXIT" = 0 ] || lb_fail "Stereo: exit $LB_EXIT"
lb_log "Stereo: $line"

# --- a clipped tone (full scale, 32767 and -32768): every line says OVERLOAD
timeout 120 python3 - "$LB_TMP/clipped.raw" <<'EOF2'
import math, struct, sys
with open(sys.argv[1], "wb") as f:
    for i in range(44100 * 60):
        s = max(-32768, min(32767, int(40000 * math.sin(2 * math.pi * 1000 * i / 44100))))
        f.write(struct.pack("<hh", s, s))
EOF2
lb_stop_pid "$PLAY_PID"
env PULSE_SERVER="unix:$LB_PULSE_SOCKET" PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" \
    HOME="$LB_TMP/pulse/home" XDG_RUNTIME_DIR="$LB_TMP/pulse/run" \
    paplay --raw --rate=44100 --channels=2 --format=s16le "$LB_TMP/clipped.raw" 2>>"$LB_TMP/paplay.log" &
PLAY_PID=$!
lb_start_app pulse --meter --interval 0.5 --calibration 0
wait_lines 6 || lb_fail "no lines of the clipped tone: $(cat "$LB_TMP/app.log")"
line=$(grep -E '^ *[0-9]' "$LB_TMP/app.log" | tail -n 1)
grep -q ' OVERLOAD$' <<<"$line" || lb_fail "the clipped tone's line: '$line'"
lb_stop_app
lb_stop_pid "$PLAY_PID"
start_play
lb_log "clipped: $line"

# --- standard output that cannot be written (/dev/full): one line naming
# the cause, exit 1
status=0
(cd "$LB_TMP/work" && timeout 60 env SDL_AUDIODRIVER=pulseaudio PULSE_SERVER="unix:$LB_PULSE_SOCKET" \
    PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" "$LB_PROGRAM" --meter --interval 0.2) \
    >/dev/full 2>"$LB_TMP/full.err" || status=$?
[ "$status" = 1 ] && [ "$(wc -l <"$LB_TMP/full.err")" = 1 ] &&
    grep -q '^kestrelan: cannot write to standard output (No space left on device)$' "$LB_TMP/full.err" ||
    lb_fail "standard output on /dev/full: exit $status, $(cat "$LB_TMP/full.err")"

# --- Z weighting, and the level log under SIGKILL
lb_start_app pulse --meter --interval 0.2 --calibration 0 --weighting z --levels-log ../levels.csv
wait_lines 8 || lb_fail "no Z lines: $(cat "$LB_TMP/app.log")"
head -n 1 "$LB_TMP/app.log" | grep -qE 'LZeq +LZFmax +LZpeak +utc$' || lb_fail "Z header"
line=$(grep -E '^ *[0-9]' "$LB_TMP/app.log" | tail -n 1)
awk -v e="$expected" '{ d = $2 - e; exit !(d < 0.3 && d > -0.3) }' <<<"$line" ||
    lb_fail "Z line '$line', expected LZeq $expected"
shown=$(grep -cE '^ *[0-9]' "$LB_TMP/app.log")
kill -KILL "$LB_APP_PID"
wait "$LB_APP_PID" 2>/dev/null
LB_APP_PID=""
log="$LB_TMP/levels.csv"
head -n 1 "$log" | grep -q '^row,utc,time_s,seconds,LAeq,LCeq,LZeq,' || lb_fail "log header: $(head -n 1 "$log")"
[ "$(tail -c 1 "$log" | od -An -c | tr -d ' ')" = '\n' ] || lb_fail "the log ends in a torn row"
rows=$(($(wc -l <"$log") - 1))
[ "$rows" -ge "$shown" ] || lb_fail "$shown lines shown but $rows rows in the log"
awk -F, 'NR > 1 && (NF != 34 || $1 != "interval" || $3 !~ /^[0-9.]+$/) { print "row " NR ": " $0; bad = 1 } END { exit bad }' \
    "$log" || lb_fail "a torn or wrong row in the log"
awk -F, -v e="$expected" 'NR == 2 { t = $3 } NR > 2 { if ($3 - t < 0.199 || $3 - t > 0.201) bad = 1; t = $3 }
    NR > 3 { d = $7 - e; if (d > 0.3 || d < -0.3) bad = 1 } END { exit bad }' "$log" ||
    lb_fail "the log's rows do not follow each 0.2 s at LZeq $expected: $(cat "$log")"
lb_log "Z: $line; SIGKILL left $rows whole rows in the level log"
# Its sidecar, written when the log started: the log's header as its
# columns, gaps as rows of the table (no comment lines to declare), the
# run's settings with where each came from.
python3 - "$log" "$log-metadata.json" <<'PY' || lb_fail "the level log's sidecar: $(cat "$log-metadata.json")"
import json, sys
header = open(sys.argv[1]).readline().rstrip("\n").split(",")
m = json.load(open(sys.argv[2]))
names = [c["name"] for c in m["tableSchema"]["columns"]]
run = m["kestrelan:run"]
assert names == header, (names, header)
assert "commentPrefix" not in m.get("dialect", {})
assert '"gap"' in m["tableSchema"]["columns"][0]["titles"]
assert not any(line.startswith("#") for line in open(sys.argv[1]))
assert run["calibration"] == {"value": 0, "unit": "dB", "from": "command line"}
for key in ("program", "time_utc", "settings_file", "decay", "gain", "monitor"):
    assert key in run, key
PY

# --- a log that cannot be written (/dev/full): said once, the meter goes
# on, and its exit status says that the log lost rows
lb_start_app pulse --meter --interval 0.2 --calibration 0 --levels-log /dev/full
wait_lines 10 || lb_fail "the meter stopped with a failing log: $(cat "$LB_TMP/app.log")"
[ "$(grep -c 'write failed' "$LB_TMP/app.log")" = 1 ] ||
    lb_fail "the failed write is not said exactly once: $(grep 'kestrelan:' "$LB_TMP/app.log")"
lb_stop_app
[ "$LB_EXIT" = 1 ] || lb_fail "with /dev/full: exit $LB_EXIT"

# --- the log's endings: SIGHUP ends the meter as SIGTERM does (the totals
# on both, exit 0)
lb_start_app pulse --meter --interval 0.2 --calibration 0 --levels-log ../hup.csv
wait_lines 3 || lb_fail "no lines before SIGHUP: $(cat "$LB_TMP/app.log")"
kill -HUP "$LB_APP_PID"
deadline=$((SECONDS + 10))
while [ "$SECONDS" -lt "$deadline" ] && lb_alive "$LB_APP_PID"; do sleep 0.1; done
status=0
wait "$LB_APP_PID" || status=$?
LB_APP_PID=""
[ "$status" = 0 ] && grep -qE '^ *total +-?[0-9]' "$LB_TMP/app.log" &&
    [ "$(tail -n 1 "$LB_TMP/hup.csv" | cut -d, -f1)" = total ] ||
    lb_fail "SIGHUP: exit $status, $(tail -n 2 "$LB_TMP/app.log"), log ends $(tail -n 1 "$LB_TMP/hup.csv")"
# A reader of standard output that goes (| head): exit 1 without a word,
# the log with its total row all the same
status=0
(cd "$LB_TMP/work" && timeout 60 env SDL_AUDIODRIVER=pulseaudio PULSE_SERVER="unix:$LB_PULSE_SOCKET" \
    PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" "$LB_PROGRAM" --meter --interval 0.2 \
    --levels-log ../head.csv 2>"$LB_TMP/head.err" | head -n 3 >/dev/null) || status=$?
[ ! -s "$LB_TMP/head.err" ] && [ "$(tail -n 1 "$LB_TMP/head.csv" | cut -d, -f1)" = total ] ||
    lb_fail "| head: $(cat "$LB_TMP/head.err"), log ends $(tail -n 1 "$LB_TMP/head.csv")"
# A FIFO whose reader has stopped reading (its pipe full): the rows are
# dropped, said once, and SIGTERM ends the meter within a second, exit 1
mkfifo "$LB_TMP/stuck.fifo"
exec {stuck}<>"$LB_TMP/stuck.fifo"
head -c 65536 /dev/zero >&"$stuck"
lb_start_app pulse --meter --interval 0.1 --calibration 0 --levels-log ../stuck.fifo
wait_lines 3 || lb_fail "the meter hangs on a full log pipe: $(cat "$LB_TMP/app.log")"
kill -TERM "$LB_APP_PID"
deadline=$((SECONDS + 2))
while [ "$SECONDS" -lt "$deadline" ] && lb_alive "$LB_APP_PID"; do sleep 0.05; done
lb_alive "$LB_APP_PID" && lb_fail "SIGTERM did not end the meter on a full log pipe"
status=0
wait "$LB_APP_PID" || status=$?
LB_APP_PID=""
exec {stuck}>&-
[ "$status" = 1 ] && [ "$(grep -c '^kestrelan: ' "$LB_TMP/app.log")" = 1 ] &&
    grep -q "stuck.fifo: its reader does not take the rows" "$LB_TMP/app.log" ||
    lb_fail "a full log pipe: exit $status, $(grep '^kestrelan' "$LB_TMP/app.log")"
lb_log "SIGHUP and | head leave the log its total; a full log pipe never holds the meter"

# --- the chosen capture source is removed while the server stays up (the
# server moves its recording to another source): the totals so far, one
# line on stderr naming the device, exit 1
lb_start_app pulse --meter --device loopin --interval 0.2 --calibration 0
wait_lines 3 || lb_fail "no lines from loopin: $(cat "$LB_TMP/app.log")"
module=$(lb_pulse_env pactl list short modules | awk '$2 == "module-remap-source" { print $1; exit }')
lb_pulse_env pactl unload-module "$module" || lb_fail "could not unload the capture source"
deadline=$((SECONDS + 30))
while [ "$SECONDS" -lt "$deadline" ] && lb_alive "$LB_APP_PID"; do sleep 0.1; done
lb_alive "$LB_APP_PID" && lb_fail "the meter goes on without its device: $(tail -n 3 "$LB_TMP/app.log")"
status=0
wait "$LB_APP_PID" || status=$?
LB_APP_PID=""
[ "$status" = 1 ] || lb_fail "the device gone: exit $status"
[ "$(grep -c '^kestrelan: ' "$LB_TMP/app.log")" = 1 ] &&
    grep -q "^kestrelan: the capture device 'loopin' has gone$" "$LB_TMP/app.log" ||
    lb_fail "the device gone: $(grep '^kestrelan' "$LB_TMP/app.log")"
grep -qE '^ *total +-?[0-9]' "$LB_TMP/app.log" || lb_fail "no totals when the device went"
lb_restart_pulse  # the source back for what follows
lb_stop_pid "$PLAY_PID"
start_play
lb_log "the chosen source removed: the totals, one line, exit 1"

# --- the sound server goes and comes back: the lines resume at the tone,
# the chosen device reopened under the meter (not taken for gone)
lb_start_app pulse --meter --device loopin --interval 0.2 --calibration 0 --weighting z
wait_lines 3 || lb_fail "no lines before the restart: $(cat "$LB_TMP/app.log")"
lb_restart_pulse
lb_stop_pid "$PLAY_PID"
start_play
before=$(grep -cE '^ *[0-9]' "$LB_TMP/app.log")
wait_lines $((before + 10)) || lb_fail "no lines after the server came back: $(cat "$LB_TMP/app.log")"
grep -q "kestrelan: sound server back" "$LB_TMP/app.log" || lb_fail "the return is not said"
line=$(grep -E '^ *[0-9]' "$LB_TMP/app.log" | tail -n 1)
awk -v e="$expected" '{ d = $2 - e; exit !(d < 0.3 && d > -0.3) }' <<<"$line" ||
    lb_fail "after the restart '$line', expected LZeq $expected"
lb_stop_app
[ "$LB_EXIT" = 0 ] || lb_fail "after the restart: exit $LB_EXIT"
lb_log "the server restarted: lines resumed, $line"

# --- the window's --levels-log under SIGKILL, the analyser hearing the sine
lb_start_xvfb
rm -f "$LB_TMP/window.csv"
# A new settings file: the calibration is its default, 100 dB.
lb_start_app pulse --levels-log ../window.csv --interval 0.25
lb_wait_window
deadline=$((SECONDS + 30))
while [ "$SECONDS" -lt "$deadline" ] && [ "$(wc -l <"$LB_TMP/window.csv" 2>/dev/null || echo 0)" -lt 9 ]; do
    sleep 0.1
done
kill -KILL "$LB_APP_PID"
wait "$LB_APP_PID" 2>/dev/null
LB_APP_PID=""
log="$LB_TMP/window.csv"
rows=$(($(wc -l <"$log") - 1))
[ "$rows" -ge 8 ] || lb_fail "the window logged $rows rows: $(cat "$log")"
[ "$(tail -c 1 "$log" | od -An -c | tr -d ' ')" = '\n' ] || lb_fail "the window's log ends in a torn row"
awk -F, 'NR > 1 && (NF != 34 || $1 != "interval" || $3 !~ /^[0-9.]+$/) { bad = 1 } END { exit bad }' "$log" ||
    lb_fail "a torn or wrong row in the window's log: $(cat "$log")"
last=$(tail -n 1 "$log" | cut -d, -f7)
awk -v l="$last" -v e="$expected" 'BEGIN { d = l - e - 100; exit !(d < 0.3 && d > -0.3) }' ||
    lb_fail "the window's last LZeq $last, expected 100 dB above $expected"
lb_log "window: SIGKILL left $rows whole rows, the last at LZeq $last"

# --- the window's --levels-log while a start-up box waits (a --mic file that
# is not there is refused in a box before the analyser starts): the meter
# hears the sine all the while, its rows at the tone's level come in while
# the box is still shown
rm -f "$LB_TMP/boxed.csv"
lb_start_app pulse --levels-log ../boxed.csv --interval 0.25 --mic ../no-such.mic
box=$(lb_wait_box "Microphone correction") || lb_fail "no start-up box: $(cat "$LB_TMP/app.log")"
deadline=$((SECONDS + 30))
while [ "$SECONDS" -lt "$deadline" ] && [ "$(grep -c '^interval,' "$LB_TMP/boxed.csv" 2>/dev/null)" -lt 8 ]; do
    lb_alive "$LB_APP_PID" || lb_fail "the program ended under its start-up box"
    sleep 0.1
done
rows=$(grep -c '^interval,' "$LB_TMP/boxed.csv" 2>/dev/null)
xwininfo -id "$box" 2>/dev/null | grep -q IsViewable || lb_fail "the start-up box went by itself"
[ "$rows" -ge 8 ] || lb_fail "under a start-up box the log has $rows rows: $(cat "$LB_TMP/boxed.csv" 2>&1)"
last=$(grep '^interval,' "$LB_TMP/boxed.csv" | tail -n 1 | cut -d, -f7)
awk -v l="$last" -v e="$expected" 'BEGIN { d = l - e - 100; exit !(d < 0.3 && d > -0.3) }' ||
    lb_fail "under a start-up box LZeq $last, expected 100 dB above $expected"
click_box_ok "$box"
lb_stop_app
lb_log "window: $rows rows at LZeq $last logged while a start-up box waited; exit $LB_EXIT"
exit 0
