#!/usr/bin/env bash
# The window at zoom 1, 2 and 3 (--zoom, KESTRELAN_ZOOM, and the SDL surface
# instead of the shared-memory image): the client is 240 x zoom by 320 x
# zoom and not resizable; every picture pixel is a zoom by zoom square, and
# every zoom-th pixel gives, in the buttons and the frame around the plot,
# the picture of the zoom 1 run; a press held in the plot moves the cursor
# readout with the pointer, for absolute (warped) and relative pointer
# moves; a click at the zoomed centre of Scale opens the Scale menu and one
# at the zoomed centre of "Octave" picks it; Ctrl+plus grows the window one
# step about its centre and Ctrl+keypad minus shrinks it back.
#
# The readout and warped pointers: xdotool's absolute moves warp the pointer,
# which makes no raw input event, and SDL refreshes its desktop-wide pointer
# position only from raw events; a program reading that position kept the
# readout where the press was. The window's own motion events do follow a
# warp, and the program reads those while it has the pointer.
. "$(dirname "$0")/lib.sh"
E2E_SCREEN=1600x1200x24
e2e_setup "${1:?usage: $0 PROGRAM}"
e2e_require import python3
. "$(dirname "$0")/zoom_lib.sh"
E2E_AUDIO_IN="$E2E_TMP/in.raw"
e2e_make_sine "$E2E_AUDIO_IN" 1000 120


# The readout line, and the strip above the plot, of the last shot.
READOUT="0 30 240 46"
# wait_readout same|other REF SECONDS: polls until the readout equals REF's
# or differs from it; keeps the last shot as readout.rgb.
wait_readout() {
    local start=$SECONDS n
    while [ $((SECONDS - start)) -le "$3" ]; do
        shot readout
        # shellcheck disable=SC2086
        n=$(tool diff "$E2E_TMP/readout.rgb" "$2" $READOUT)
        if { [ "$1" = same ] && [ "$n" = 0 ]; } || { [ "$1" = other ] && [ "$n" != 0 ]; }; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# wait_paused SECONDS: polls until two shots in a row show the same plot.
wait_paused() {
    local start=$SECONDS
    shot paused
    while [ $((SECONDS - start)) -le "$1" ]; do
        cp "$E2E_TMP/paused.rgb" "$E2E_TMP/paused-before.rgb"
        sleep 0.2
        shot paused
        [ "$(tool diff "$E2E_TMP/paused.rgb" "$E2E_TMP/paused-before.rgb" 0 30 240 166)" = 0 ] &&
            return 0
    done
    return 1
}

# The drag: pressed at A in the paused Linear plot, moved to B and back with
# absolute moves, then to B with relative ones, the button held throughout.
drag_test() {
    local ax=60 bx=150 y=100
    click 177 279  # Pause: the spectrum stands still, so the readout depends on x alone
    wait_paused 20 || e2e_fail "zoom $ZOOM: the plot did not stand still after Pause"
    timeout 5 xdotool mousemove --window "$ID" "$(wx $ax)" "$(wx $y)"
    timeout 5 xdotool mousedown 1
    wait_readout other "$E2E_TMP/paused.rgb" 20 ||
        e2e_fail "zoom $ZOOM: no cursor readout at the press"
    sleep 0.3
    shot readout
    cp "$E2E_TMP/readout.rgb" "$E2E_TMP/at_a.rgb"
    timeout 5 xdotool mousemove --window "$ID" "$(wx $bx)" "$(wx $y)"
    wait_readout other "$E2E_TMP/at_a.rgb" 20 ||
        e2e_fail "zoom $ZOOM: the readout stayed at the press point after an absolute move"
    sleep 0.3
    shot readout
    cp "$E2E_TMP/readout.rgb" "$E2E_TMP/at_b.rgb"
    timeout 5 xdotool mousemove --window "$ID" "$(wx $ax)" "$(wx $y)"
    wait_readout same "$E2E_TMP/at_a.rgb" 20 ||
        e2e_fail "zoom $ZOOM: back at the press point the readout is not the press point's"
    timeout 5 xdotool mousemove_relative -- $(((bx - ax) * ZOOM)) 0
    wait_readout same "$E2E_TMP/at_b.rgb" 20 ||
        e2e_fail "zoom $ZOOM: after a relative move the readout is not that of the point"
    timeout 5 xdotool mouseup 1
    click 177 279  # Pause off
}

# run ZOOM HOW: HOW is arg (--zoom), env (KESTRELAN_ZOOM) or sdl (--zoom,
# and SDL's window surface).
run() {
    ZOOM=$1
    local how=$2 w=$((240 * $1)) h=$((320 * $1))
    e2e_log "zoom $ZOOM ($how)"
    rm -f "$E2E_TMP/RTA.DAT"
    case $how in
    arg) e2e_start_app --zoom "$ZOOM" ;;
    env) KESTRELAN_ZOOM=$ZOOM e2e_start_app ;;
    sdl) KESTRELAN_PRESENT=sdl e2e_start_app --zoom "$ZOOM" ;;
    esac
    ID=$(e2e_wait_window) || e2e_fail "no window appeared; log: $(cat "$E2E_TMP/app.log")"
    wait_size "$w" "$h" 20 || e2e_fail "zoom $ZOOM: client area is $(geometry), not ${w}x${h}"
    hints=$(xprop -id "$ID" WM_NORMAL_HINTS)
    echo "$hints" | grep -q "minimum size: $w by $h" || e2e_fail "resizable: $hints"
    echo "$hints" | grep -q "maximum size: $w by $h" || e2e_fail "resizable: $hints"
    wait_state main 20 || e2e_fail "zoom $ZOOM: the main screen was not drawn"
    sleep 1  # a second of audio on screen
    shot main
    [ "$MIXED" = 0 ] || e2e_fail "zoom $ZOOM: $MIXED squares are not of one colour"
    if [ "$ZOOM" = 1 ]; then
        cp "$E2E_TMP/main.rgb" "$E2E_TMP/reference.rgb"
    else
        # The buttons, and the frame: the level labels left and right of the
        # plot and the frequency axis under it.
        local area n
        for area in "0 195 240 320" "0 40 27 195" "230 40 240 195" "0 167 240 195"; do
            # shellcheck disable=SC2086
            n=$(tool diff "$E2E_TMP/main.rgb" "$E2E_TMP/reference.rgb" $area)
            [ "$n" = 0 ] || e2e_fail "zoom $ZOOM: $n pixels of area $area differ from zoom 1"
        done
    fi
    drag_test
    if [ "$how" = arg ] && [ "$ZOOM" = 2 ]; then
        local before after
        before=$(geometry)
        timeout 5 xdotool mousemove --window "$ID" "$(wx 120)" "$(wx 12)"
        timeout 5 xdotool key ctrl+plus
        wait_size 720 960 20 || e2e_fail "Ctrl+plus: client area is $(geometry), not 720x960"
        after=$(geometry)
        # shellcheck disable=SC2086
        set -- $before $after
        [ $(($1 + $3 / 2)) = $(($5 + $7 / 2)) ] && [ $(($2 + $4 / 2)) = $(($6 + $8 / 2)) ] ||
            e2e_fail "Ctrl+plus moved the centre: $before, then $after"
        ZOOM=3
        wait_state main 20 || e2e_fail "the main screen is not drawn after Ctrl+plus"
        shot grown
        [ "$MIXED" = 0 ] || e2e_fail "after Ctrl+plus $MIXED squares are not of one colour"
        timeout 5 xdotool key ctrl+KP_Subtract
        wait_size 480 640 20 || e2e_fail "Ctrl+minus: client area is $(geometry), not 480x640"
        ZOOM=2
        e2e_log "Ctrl+plus: $before to $after; Ctrl+minus back"
        if [ -n "${KESTRELAN_BINARY_DIR:-}" ] && [ -d "$KESTRELAN_BINARY_DIR" ]; then
            mkdir -p "$KESTRELAN_BINARY_DIR/screenshots"
            wait_state main 10 &&
                timeout 10 import -window "$ID" "$KESTRELAN_BINARY_DIR/screenshots/e2e_zoom2.png" \
                    2>/dev/null || true
        fi
    fi
    click 62 204
    wait_state menu 20 || e2e_fail "zoom $ZOOM: a click at the Scale button's centre opened no menu"
    click 120 127  # "Octave", the third of eight items
    wait_state main 20 || e2e_fail "zoom $ZOOM: the Scale menu did not close on Octave"
    e2e_stop_app
    [ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE; log: $(cat "$E2E_TMP/app.log")"
    local hex
    hex=$(e2e_settings_hex)
    # Scale is the fifth field: Octave; everything else as at the start.
    [ "$hex" = "${E2E_DEFAULT_HEX:0:48}02${E2E_DEFAULT_HEX:50}" ] ||
        e2e_fail "zoom $ZOOM: RTA.DAT holds $hex"
    e2e_log "zoom $ZOOM passed"
}

run 1 arg
run 2 arg
run 3 env
run 2 sdl
e2e_log "passed"
