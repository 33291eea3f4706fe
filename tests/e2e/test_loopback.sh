#!/usr/bin/env bash
# The analyser hears its own test tone: on a private PulseAudio server the
# default capture source is the monitor of the sink the tone plays on. Driven
# with the mouse and keys like a user, read back from screenshots:
#   - 1 kHz sine in the Octave view: the 1K bar is the tallest by far;
#   - 500 Hz sine: the tallest bar moves one band down;
#   - Pause freezes the plot while the input level meter goes on;
#   - white noise in the 1/3 Octave view rises about 3 dB per octave;
#   - SPL view: each Page Up changes the calibration line, Page Down undoes it;
#   - after SIGTERM, RTA.DAT holds the settings chosen.
# First, with SDL's disk driver and a generated 1 kHz sine file, the 1K bar
# of the Octave view is the tallest. Skips (77) where Xvfb or PulseAudio
# cannot start.
. "$(dirname "$0")/loopback_lib.sh"
lb_init "${1:?usage: $0 PROGRAM}"
lb_start_xvfb

# Plot, meter and calibration-text regions: x0 y0 x1 y1, right and bottom
# excluded.
PLOT_REGION="28 65 229 166"
METER_REGION="0 0 240 27"
CALIBRATION_REGION="0 74 240 85"

# --- SDL's disk driver with a fixed 1 kHz sine file
lb_make_sine "$LB_TMP/sine1k.raw" 1000 30
lb_start_app disk "$LB_TMP/sine1k.raw"
lb_wait_window
lb_choose Scale "Octave"
r=$(lb_wait_tallest oct 6 20 10) || lb_fail "disk input, 1 kHz sine file: tallest band $r"
lb_log "disk input, 1 kHz sine file: tallest band $r"
lb_stop_app
[ "$LB_EXIT" = 0 ] || lb_fail "disk input: exit code $LB_EXIT after SIGTERM"
settings=$(lb_settings)
[ "$settings" = "100 44100 8192 0 2 20 0 0 1" ] || lb_fail "disk input: RTA.DAT holds '$settings'"
rm -f "$LB_TMP/work/RTA.DAT"

# --- the PulseAudio loopback
# shellcheck disable=SC2034
LB_SKIP_NOTE="(the disk-driver case passed)"
lb_start_pulse
lb_start_app pulse
lb_wait_window
lb_log "window $LB_WIN on $DISPLAY, PulseAudio loopback"

# --- a 1 kHz sine, then 500 Hz, in the Octave view
lb_choose Tone "1KHz Sine"
lb_choose Scale "Octave"
r=$(lb_wait_tallest oct 6 20 10) || lb_fail "1 kHz sine: tallest band (index centre level margin) $r"
lb_log "1 kHz sine: tallest band $r"
lb_choose Tone "500Hz Sine"
# The 1K bar falls at the decay rate (20 dB/s) before the 500 bar leads.
r=$(lb_wait_tallest oct 5 20 15) || lb_fail "500 Hz sine: tallest band $r"
lb_log "500 Hz sine: tallest band $r"

# --- pause: the plot stays, the level meter follows the input (the tone is
# switched off while paused, so the meter falls to silence)
lb_press Pause
# Held peak-trace marks expire after 2 s; after that the frozen plot is still.
sleep 3
cp "$(lb_shot paused)" "$LB_TMP/paused_a.rgb"
lb_choose Tone "None"
meter=0
start=$SECONDS
while [ $((SECONDS - start)) -le 10 ]; do
    sleep 0.3
    f=$(lb_shot paused_b)
    # shellcheck disable=SC2086
    meter=$(lb_tool diff "$LB_TMP/paused_a.rgb" "$f" $METER_REGION)
    [ "$meter" -gt 100 ] && break
done
# shellcheck disable=SC2086
plot=$(lb_tool diff "$LB_TMP/paused_a.rgb" "$f" $PLOT_REGION)
[ "$meter" -gt 100 ] || lb_fail "paused: the level meter did not follow the input ($meter pixels changed)"
[ "$plot" = 0 ] || lb_fail "paused: $plot pixels of the plot changed"
r=$(lb_tool tallest "$f" oct)
set -- $r
[ "$1" = 5 ] || lb_fail "paused: the frozen plot does not show the 500 Hz tone ($r)"
lb_log "paused: plot unchanged, $meter meter pixels changed after the tone stopped"
lb_press Pause
# Unpaused, the silent input lets every bar fall.
start=$SECONDS
while :; do
    sleep 0.3
    # shellcheck disable=SC2046
    set -- $(lb_tool tallest "$(lb_shot resumed)" oct)
    [ "$3" -lt -60 ] && break
    [ $((SECONDS - start)) -ge 10 ] && lb_fail "resumed: the bars did not fall in silence (tallest $*)"
done
lb_log "resumed: the tallest bar fell to $3 dB"

# --- white noise in the 1/3 Octave view: band power grows with the band's
# width, about 3 dB per octave
lb_choose Tone "White Noise"
lb_choose Scale "1/3 Octave"
sleep 1.5
shots=""
for i in 1 2 3 4 5 6; do
    cp "$(lb_shot noise)" "$LB_TMP/noise$i.rgb"
    shots="$shots $LB_TMP/noise$i.rgb"
    sleep 0.3
done
# shellcheck disable=SC2086
slope=$(lb_tool slope third 100 10000 $shots)
lb_log "white noise: $slope dB per octave from 100 Hz to 10 kHz"
awk -v s="$slope" 'BEGIN { exit !(s >= 2.0 && s <= 4.0) }' ||
    lb_fail "white noise: slope $slope dB per octave, expected 2 to 4; bands: $(lb_tool bands "$LB_TMP/noise1.rgb" third | tr '\n' ' ')"

# --- SPL view: the calibration line changes with every Page Up
lb_choose Scale "SPL"
sleep 0.5
cp "$(lb_shot cal0)" "$LB_TMP/cal100.rgb"
sleep 0.3
# shellcheck disable=SC2086
still=$(lb_tool diff "$LB_TMP/cal100.rgb" "$(lb_shot cal0b)" $CALIBRATION_REGION)
[ "$still" = 0 ] || lb_fail "SPL: the calibration line changes without a key ($still pixels)"
# shellcheck disable=SC2086
drawn=$(lb_tool white "$LB_TMP/cal100.rgb" $CALIBRATION_REGION)
[ "$drawn" -gt 50 ] || lb_fail "SPL: no calibration line drawn ($drawn white pixels)"
# shellcheck disable=SC2086
[ "$(lb_tool tallest "$LB_TMP/cal100.rgb" spl | cut -d' ' -f3)" -gt -100 ] ||
    lb_fail "SPL: no bars in the 85 to 165 plot"

# lb_wait_calibration FROM: waits until the calibration text differs from
# shot FROM; leaves the new shot in $LB_TMP/cal_now.rgb.
lb_wait_calibration() {
    local start=$SECONDS n f
    while [ $((SECONDS - start)) -le 5 ]; do
        sleep 0.15
        f=$(lb_shot cal_now)
        # shellcheck disable=SC2086
        n=$(lb_tool diff "$1" "$f" $CALIBRATION_REGION)
        [ "$n" -gt 0 ] && return 0
    done
    return 1
}
for cal in 101 102 103; do
    lb_key Prior
    lb_wait_calibration "$LB_TMP/cal$((cal - 1)).rgb" || lb_fail "Page Up to $cal: the calibration line did not change"
    cp "$LB_TMP/cal_now.rgb" "$LB_TMP/cal$cal.rgb"
done
# Each value shows a text of its own.
for a in 100 101 102 103; do
    for b in 100 101 102 103; do
        [ "$a" -lt "$b" ] || continue
        # shellcheck disable=SC2086
        n=$(lb_tool diff "$LB_TMP/cal$a.rgb" "$LB_TMP/cal$b.rgb" $CALIBRATION_REGION)
        [ "$n" -gt 0 ] || lb_fail "calibration $a and $b show the same text"
    done
done
lb_key Next
lb_wait_calibration "$LB_TMP/cal103.rgb" || lb_fail "Page Down: the calibration line did not change"
sleep 0.3
# shellcheck disable=SC2086
n=$(lb_tool diff "$LB_TMP/cal102.rgb" "$(lb_shot cal_back)" $CALIBRATION_REGION)
[ "$n" = 0 ] || lb_fail "Page Down from 103 does not show the text of 102 ($n pixels differ)"
lb_log "SPL: Page Up three times and Page Down once changed the calibration line each time"

# --- more settings, then SIGTERM: the file holds them
lb_choose Gain "-6dB"
lb_press Trace
sleep 0.3
lb_stop_app
[ "$LB_EXIT" = 0 ] || lb_fail "exit code $LB_EXIT after SIGTERM"
settings=$(lb_settings)
# calibration rate fft weighting scale decay gain averaging trace: SPL chose
# A-weighting, Fast decay and no averaging.
expected="102 44100 8192 1 7 50 -6 0 0"
[ "$settings" = "$expected" ] || lb_fail "RTA.DAT holds '$settings', expected '$expected'"
lb_log "RTA.DAT after SIGTERM: $settings"
lb_log "passed"
