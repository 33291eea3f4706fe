# The window of the analyser at a zoom, for the end-to-end tests that look at
# it through screenshots: sourced after lib.sh (e2e_setup done). ID is the
# window, ZOOM its zoom; the shots go to $E2E_TMP.
e2e_require import python3
TOOL="$(dirname "${BASH_SOURCE[0]}")/screenshot_tool.py"
tool() { timeout 60 python3 "$TOOL" "$@"; }

ID=""
ZOOM=1
# shot NAME: the window, every zoom-th pixel, as $E2E_TMP/NAME.rgb (240 x
# 320); sets MIXED to the number of squares not of one colour.
shot() {
    local big="$E2E_TMP/$1-big.rgb" size=$((240 * ZOOM * 320 * ZOOM * 3)) i
    for i in 1 2 3 4 5; do
        if timeout 10 import -window "$ID" -depth 8 "rgb:$big" 2>/dev/null &&
            [ "$(stat -c %s "$big" 2>/dev/null)" = "$size" ]; then
            MIXED=$(tool downscale "$big" "$ZOOM" "$E2E_TMP/$1.rgb") && return 0
        fi
        sleep 0.1
    done
    e2e_fail "no screenshot of window $ID at zoom $ZOOM"
}

# wait_state main|menu SECONDS
wait_state() {
    local start=$SECONDS
    while [ $((SECONDS - start)) -le "$2" ]; do
        shot state
        [ "$(tool state "$E2E_TMP/state.rgb")" = "$1" ] && return 0
        kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "the program ended"
        sleep 0.1
    done
    return 1
}

# Window point of the centre of picture pixel (X, Y).
wx() { echo $(($1 * ZOOM + ZOOM / 2)); }

click() {
    timeout 5 xdotool mousemove --window "$ID" "$(wx "$1")" "$(wx "$2")"
    sleep 0.05
    timeout 5 xdotool mousedown 1
    sleep 0.08
    timeout 5 xdotool mouseup 1
}

# geometry: "x y width height" of the client area on the screen.
geometry() {
    xwininfo -id "$ID" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print x, y, w, h}'
}

# wait_size W H SECONDS
wait_size() {
    local start=$SECONDS g
    while [ $((SECONDS - start)) -le "$3" ]; do
        g=$(geometry)
        set -- "$1" "$2" "$3" $g
        [ "$6" = "$1" ] && [ "$7" = "$2" ] && return 0
        sleep 0.05
    done
    return 1
}
