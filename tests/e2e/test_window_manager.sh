#!/usr/bin/env bash
# The real program under a reparenting window manager (openbox), as on a
# desktop: at zoom 2 the client area is 480 x 640 inside the manager's frame,
# with the title and icon; neither a resize request nor maximising changes
# it, and the manager offers neither; Ctrl+minus and Ctrl+plus step the zoom
# about the centre, and the picture at zoom 2 is the zoom 1 picture scaled
# up; next to the screen's top a step up keeps the title bar on the screen
# and the step back down returns the window to where it was; a click at the
# zoomed centre of Scale opens its menu; Alt+F4, the manager's close, ends
# the program with exit status 0 and the settings written. Skips when
# openbox or wmctrl is not installed.
. "$(dirname "$0")/lib.sh"
E2E_SCREEN=1600x1200x24
program=${1:?usage: $0 PROGRAM}
e2e_require openbox wmctrl xprop
e2e_setup "$program"
. "$(dirname "$0")/zoom_lib.sh"

# The manager reads only its defaults, not the user's configuration.
mkdir -p "$E2E_TMP/config"
XDG_CONFIG_HOME="$E2E_TMP/config" openbox --sm-disable >"$E2E_TMP/wm.log" 2>&1 &
E2E_EXTRA_PIDS=$!
deadline=$((SECONDS + 20))
until wmctrl -m 2>/dev/null | grep -q '^Name: Openbox'; do
    [ "$SECONDS" -lt "$deadline" ] && kill -0 "$E2E_EXTRA_PIDS" 2>/dev/null ||
        e2e_fail "openbox did not start: $(cat "$E2E_TMP/wm.log")"
    sleep 0.05
done

# frame_extents: "left right top bottom" of the manager's frame, once it has one.
frame_extents() {
    xprop -id "$ID" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ,
}

ZOOM=2
e2e_start_app --zoom 2
ID=$(e2e_wait_window) || e2e_fail "no window appeared; log: $(cat "$E2E_TMP/app.log")"
deadline=$((SECONDS + 20))
until [ -n "$(frame_extents)" ]; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "openbox never framed the window"
    sleep 0.05
done
wait_size 480 640 20 || e2e_fail "client area is $(geometry), not 480x640"
title=$(xdotool getwindowname "$ID")
[ "$title" = "Kestrelan (v1.0)" ] || e2e_fail "title is '$title'"
xprop -id "$ID" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || e2e_fail "no 32 x 32 icon"
actions=$(xprop -id "$ID" _NET_WM_ALLOWED_ACTIONS)
echo "$actions" | grep -q _NET_WM_ACTION_CLOSE || e2e_fail "openbox does not offer to close: $actions"
echo "$actions" | grep -Eq '_NET_WM_ACTION_(RESIZE|MAXIMIZE)' &&
    e2e_fail "openbox offers to resize or maximise: $actions"

wait_state main 20 || e2e_fail "the main screen was not drawn"
timeout 5 xdotool windowsize "$ID" 700 500
timeout 5 wmctrl -i -r "$ID" -b add,maximized_vert,maximized_horz
sleep 0.5  # what the manager would have done with them has been done by now
wait_size 480 640 0 || e2e_fail "resized or maximised to $(geometry)"
timeout 5 wmctrl -i -r "$ID" -b remove,maximized_vert,maximized_horz

# The picture at zoom 2 against zoom 1, in the buttons and the frame around
# the plot (the plot itself moves with the audio).
shot zoomed
[ "$MIXED" = 0 ] || e2e_fail "zoom 2: $MIXED squares are not of one colour"
before=$(geometry)
timeout 5 xdotool key ctrl+minus
wait_size 240 320 20 || e2e_fail "Ctrl+minus: client area is $(geometry), not 240x320"
ZOOM=1
after=$(geometry)
# shellcheck disable=SC2086
set -- $before $after
[ $(($1 + $3 / 2)) = $(($5 + $7 / 2)) ] && [ $(($2 + $4 / 2)) = $(($6 + $8 / 2)) ] ||
    e2e_fail "Ctrl+minus moved the centre: $before, then $after"
wait_state main 20 || e2e_fail "the main screen is not drawn after Ctrl+minus"
shot plain
for area in "0 195 240 320" "0 40 27 195" "230 40 240 195" "0 167 240 195"; do
    # shellcheck disable=SC2086
    n=$(tool diff "$E2E_TMP/zoomed.rgb" "$E2E_TMP/plain.rgb" $area)
    [ "$n" = 0 ] || e2e_fail "zoom 2: $n pixels of area $area differ from zoom 1"
done
e2e_log "Ctrl+minus: $before to $after, the zoom 2 picture is the zoom 1 one scaled up"

# Next to the screen's top, growing about the centre would put the title bar
# above the screen.
timeout 5 wmctrl -i -r "$ID" -e 0,30,30,-1,-1
deadline=$((SECONDS + 20))
# shellcheck disable=SC2046
until set -- $(geometry) && [ "$2" -lt 100 ]; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "the window did not move to the top: $(geometry)"
    sleep 0.05
done
top=$(geometry)
timeout 5 xdotool key ctrl+plus
wait_size 480 640 20 || e2e_fail "Ctrl+plus: client area is $(geometry), not 480x640"
# shellcheck disable=SC2046
set -- $(geometry) $(frame_extents)
[ "$(($2 - $7))" -ge 0 ] && [ "$(($1 - $5))" -ge 0 ] ||
    e2e_fail "Ctrl+plus at the top put the frame off the screen: client at $1,$2, frame $5 $6 $7 $8"
e2e_log "Ctrl+plus at the top: $top to $1 $2 $3 $4 under a frame of $5 $6 $7 $8"
# Moved only to stay on the screen, it goes back when it shrinks.
timeout 5 xdotool key ctrl+minus
wait_size 240 320 20 || e2e_fail "Ctrl+minus: client area is $(geometry), not 240x320"
[ "$(geometry)" = "$top" ] || e2e_fail "Ctrl+plus then Ctrl+minus at the top: $top, then $(geometry)"
timeout 5 xdotool key ctrl+plus
wait_size 480 640 20 || e2e_fail "Ctrl+plus: client area is $(geometry), not 480x640"
ZOOM=2

wait_state main 20 || e2e_fail "the main screen is not drawn after Ctrl+plus"
click 62 204
wait_state menu 20 || e2e_fail "a click at the Scale button's centre opened no menu"
click 120 127 # "Octave"
wait_state main 20 || e2e_fail "the Scale menu did not close on Octave"

timeout 5 xdotool windowactivate --sync "$ID" 2>/dev/null
timeout 5 xdotool key alt+F4
for _ in $(seq 1 400); do
    kill -0 "$E2E_APP_PID" 2>/dev/null || break
    sleep 0.05
done
kill -0 "$E2E_APP_PID" 2>/dev/null && e2e_fail "still running 20 s after Alt+F4"
E2E_EXIT_CODE=0
wait "$E2E_APP_PID" || E2E_EXIT_CODE=$?
E2E_APP_PID=""
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE after Alt+F4; log: $(cat "$E2E_TMP/app.log")"
hex=$(e2e_settings_hex)
[ "$hex" = "${E2E_DEFAULT_HEX:0:48}02${E2E_DEFAULT_HEX:50}" ] || e2e_fail "RTA.DAT holds $hex"
e2e_log "passed"
