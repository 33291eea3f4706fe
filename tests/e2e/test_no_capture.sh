#!/usr/bin/env bash
# Without a capture device the program says "Unable to start WAVEIN thread"
# (caption "Debug") once, keeps its window up with a black screen, and still
# ends with exit code 0 and its settings file on SIGTERM.
. "$(dirname "$0")/lib.sh"
e2e_setup "${1:?usage: $0 PROGRAM}"
e2e_require import

# The disk driver cannot open a missing input file: no device accepts.
E2E_AUDIO_IN="$E2E_TMP/missing/in.raw"
e2e_start_app
id=$(e2e_wait_window) || e2e_fail "no window appeared; log: $(cat "$E2E_TMP/app.log")"

box=""
for i in $(seq 1 100); do
    box=$(xwininfo -root -tree | awk '/"Debug"/ {print $1}' | head -n 1)
    [ -n "$box" ] && break
    sleep 0.05
done
[ -n "$box" ] || e2e_fail "no message box titled Debug"
boxes=$(xwininfo -root -tree | grep -c '"Debug"')
[ "$boxes" = 1 ] || e2e_fail "$boxes message boxes"
import -window "$box" "rgb:$E2E_TMP/box.rgb" 2>/dev/null || e2e_fail "no picture of the box"
# Dismiss it with its OK button (centred, in the lower part of the box).
geometry=$(xwininfo -id "$box")
bw=$(echo "$geometry" | awk '/^ *Width:/ {print $2}')
bh=$(echo "$geometry" | awk '/^ *Height:/ {print $2}')
xdotool mousemove --window "$box" $((bw / 2)) $((bh * 72 / 100)) click 1
for i in $(seq 1 100); do
    xwininfo -root -tree | grep -q '"Debug"' || break
    sleep 0.05
done
! xwininfo -root -tree | grep -q '"Debug"' || e2e_fail "the message box did not close"

# The window stays up and black: no frame is drawn without capture.
sleep 1
kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "the program ended"
import -window "$id" -depth 8 "rgb:$E2E_TMP/shot.rgb" 2>/dev/null || e2e_fail "no screenshot"
lit=$(perl -e 'binmode STDIN; local $/; my $d = <STDIN>; my $n = 0;
               for (my $i = 0; $i + 2 < length $d; $i += 3) {
                   $n++ if substr($d, $i, 3) ne "\0\0\0" }
               print "$n\n"' <"$E2E_TMP/shot.rgb")
[ "$lit" = 0 ] || e2e_fail "$lit pixels lit on a screen that should be black"
! xwininfo -root -tree | grep -q '"Debug"' || e2e_fail "a second message box"

e2e_stop_app
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
[ "$(e2e_settings_hex)" = "$E2E_DEFAULT_HEX" ] || e2e_fail "RTA.DAT holds $(e2e_settings_hex)"
e2e_log "passed"
