#!/usr/bin/env bash
# Without a capture device the program says "Unable to start WAVEIN thread",
# then why (what it tried) and what the user can do about it
# (caption "Debug") once, in a box of its own drawn with its own fonts (the
# X server's fonts are not needed) and on stderr, keeps its window up with a
# black screen, and still ends with exit code 0 and its settings file on
# SIGTERM. A signal while the box is open closes it and ends the program as
# usual: the rows below say what each signal leaves.
. "$(dirname "$0")/lib.sh"
e2e_setup "${1:?usage: $0 PROGRAM}"
e2e_require import python3

# The disk driver cannot open a missing input file: no device accepts.
E2E_AUDIO_IN="$E2E_TMP/missing/in.raw"
e2e_start_app
id=$(e2e_wait_window) || e2e_fail "no window appeared; log: $(cat "$E2E_TMP/app.log")"

box=$(e2e_wait_box Debug) || e2e_fail "no message box titled Debug; log: $(cat "$E2E_TMP/app.log")"
boxes=$(xwininfo -root -tree | grep -c '"Debug"')
[ "$boxes" = 1 ] || e2e_fail "$boxes message boxes"
# On stderr the box's words, then why and what to do: SDL's disk driver has
# its one device, which cannot open its missing file.
grep -qx "Debug: Unable to start WAVEIN thread: no capture device could be opened (SDL's audio driver disk offers 1, which does not open). Connect a microphone or start PulseAudio or PipeWire, then start Kestrelan again." "$E2E_TMP/app.log" ||
    e2e_fail "the message is not on stderr: $(cat "$E2E_TMP/app.log")"
import -window "$box" -depth 8 "rgb:$E2E_TMP/box.rgb" 2>/dev/null || e2e_fail "no picture of the box"
# The text is drawn: light glyphs on the grey panel.
light=$(perl -e 'binmode STDIN; local $/; my $d = <STDIN>; my $n = 0;
                 for (my $i = 0; $i + 2 < length $d; $i += 3) {
                     my ($r, $g, $b) = unpack("C3", substr($d, $i, 3));
                     $n++ if $r > 200 && $g > 200 && $b > 200 }
                 print "$n\n"' <"$E2E_TMP/box.rgb")
[ "$light" -gt 300 ] || e2e_fail "the box shows no text ($light light pixels)"
# Dismiss it with its OK button.
click_box_ok "$box"
for i in $(seq 1 100); do
    xwininfo -root -tree | grep -q '"Debug"' || break
    sleep 0.05
done
! xwininfo -root -tree | grep -q '"Debug"' || e2e_fail "the message box did not close"

# The window stays up and black: no frame is drawn without capture.
sleep 1
kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "the program ended"
import -window "$id" -depth 8 "rgb:$E2E_TMP/shot.rgb" 2>/dev/null || e2e_fail "no screenshot"
lit=$(e2e_lit_pixels "$E2E_TMP/shot.rgb")
[ "$lit" = 0 ] || e2e_fail "$lit pixels lit on a screen that should be black"
! xwininfo -root -tree | grep -q '"Debug"' || e2e_fail "a second message box"

e2e_stop_app
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
[ "$(e2e_settings_hex)" = "$E2E_DEFAULT_HEX" ] || e2e_fail "RTA.DAT holds $(e2e_settings_hex)"

# A signal, or a close request for the program's window (what a window
# manager's close button sends), while the box is open: the box closes, the
# settings are saved and the program ends with status 0 within 10 s (2 of
# them the shut-down's own wait). Another client destroying the window
# (xdotool windowclose) ends it the same way, with status 1.
for sig in TERM INT HUP close destroyed; do
    rm -f "$E2E_TMP/RTA.DAT"
    e2e_start_app
    id=$(e2e_wait_window) || e2e_fail "$sig: no window; log: $(cat "$E2E_TMP/app.log")"
    e2e_wait_box Debug >/dev/null || e2e_fail "$sig: no message box; log: $(cat "$E2E_TMP/app.log")"
    status=0
    if [ "$sig" = close ]; then
        python3 "$(dirname "$0")/close_window.py" "$id" || e2e_fail "could not ask the window to close"
    elif [ "$sig" = destroyed ]; then
        xdotool windowclose "$id"
        status=1
    else
        kill -"$sig" "$E2E_APP_PID"
    fi
    deadline=$((SECONDS + 10))
    while kill -0 "$E2E_APP_PID" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.05
    done
    kill -0 "$E2E_APP_PID" 2>/dev/null && e2e_fail "$sig with the box open: still running after 10 s"
    e2e_stop_app
    [ "$E2E_EXIT_CODE" = "$status" ] || e2e_fail "$sig with the box open: exit code $E2E_EXIT_CODE"
    [ -f "$E2E_TMP/RTA.DAT" ] || e2e_fail "$sig with the box open: RTA.DAT was not written"
    [ "$(e2e_settings_hex)" = "$E2E_DEFAULT_HEX" ] ||
        e2e_fail "$sig with the box open: RTA.DAT holds $(e2e_settings_hex)"
    e2e_log "$sig with the box open: exit $status, RTA.DAT holds the defaults"
done

# The box's own close button closes the box alone: the program runs on.
e2e_start_app
box=$(e2e_wait_box Debug) || e2e_fail "no message box for its close button"
python3 "$(dirname "$0")/close_window.py" "$box" || e2e_fail "could not ask the box to close"
deadline=$((SECONDS + 10))
while xwininfo -root -tree | grep -q '"Debug"' && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.05
done
! xwininfo -root -tree | grep -q '"Debug"' || e2e_fail "the box's close button did not close it"
sleep 0.5
kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "closing the box ended the program"
e2e_stop_app
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE after the box was closed"
e2e_log "passed"
