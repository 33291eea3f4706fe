# A burst of input against the running analyser: thousands of clicks on the
# main buttons and where menu items lie, and keys, sent as fast as xdotool
# goes; then how many menus are stacked, read from the screen. Sourced after
# lib.sh by tests/e2e/test_burst.sh and tools/burst_check.sh.

BURST_TOOL="$(dirname "${BASH_SOURCE[0]}")/screenshot_tool.py"

# burst_state ID: main, menu or busy (a menu opening or closing), or none.
burst_state() {
    local shot="$E2E_TMP/burst-state.rgb"
    import -window "$1" -depth 8 "rgb:$shot" 2>/dev/null || {
        echo none
        return
    }
    python3 "$BURST_TOOL" state "$shot"
}

# burst_start: starts the program and waits until its window shows the main
# screen; the window's id in BURST_ID. Fails the run when it does not.
burst_start() {
    e2e_require import python3
    e2e_start_app
    BURST_ID=$(e2e_wait_window) || e2e_fail "no window appeared; log: $(cat "$E2E_TMP/app.log")"
    e2e_wait_mapped "$BURST_ID" || e2e_fail "the window was never shown"
    burst_wait_state "$BURST_ID" main 30 || e2e_fail "the main screen never showed"
}

# burst_wait_state ID STATE SECONDS: until the screen shows STATE (main or
# menu); false at the deadline.
burst_wait_state() {
    local deadline=$((SECONDS + $3))
    while [ "$SECONDS" -lt "$deadline" ]; do
        [ "$(burst_state "$1")" = "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

# burst_settle ID PID: waits (up to 120 s) until the program has taken in
# what it was sent: the screen shows the main screen or an open menu, and
# neither it nor the resident memory has changed for 5 s (a program still
# working through queued input redraws, or grows); prints the state.
burst_settle() {
    local deadline=$((SECONDS + 120)) last="" rss="" now mem same=0
    while [ "$SECONDS" -lt "$deadline" ]; do
        now=$(burst_state "$1")
        mem=$(burst_rss "$2")
        if [ "$now" = "$last" ] && [ -n "$mem" ] && [ -n "$rss" ] &&
            [ $((mem - rss)) -le 64 ] && [ $((rss - mem)) -le 64 ] &&
            { [ "$now" = main ] || [ "$now" = menu ]; }; then
            same=$((same + 1))
            if [ "$same" -ge 10 ]; then
                echo "$now"
                return 0
            fi
        else
            same=0
            rss=$mem
        fi
        last=$now
        sleep 0.5
    done
    echo "$last"
    return 1
}

# burst_send ID CLICKS KEYS: the burst, in a fixed pseudo-random order, as
# one stream of synthetic input that the X server takes at once.
burst_send() {
    python3 "$(dirname "${BASH_SOURCE[0]}")/burst_input.py" "$@"
}

# burst_depth ID PID: once the input has settled, how many picks it takes to see
# the main screen again (0: no menu was open, 1: one menu, more: menus
# stacked inside each other). Every menu has an item at (120, 165). A
# screen that stays dimmed after a pick (a menu still waits under the one
# that closed, with nothing drawn) counts as one more.
burst_depth() {
    local id=$1 pid=$2 picks=0 state
    state=$(burst_settle "$id" "$pid") || {
        echo "the screen never settled after the burst ($state)"
        return 1
    }
    while [ "$state" = menu ] && [ "$picks" -lt 50 ]; do
        xdotool mousemove --window "$id" 120 165 click 1
        picks=$((picks + 1))
        state=$(burst_settle "$id" "$pid") || {
            echo "$((picks + 1))"
            return 0
        }
    done
    echo "$picks"
}

# burst_rss PID: resident memory in kB.
burst_rss() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"
}
