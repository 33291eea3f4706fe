# The message-box wait shared by tests/e2e/lib.sh and loopback_lib.sh.

# wait_box TITLE PID: prints the id of the shown window titled TITLE (a
# message box), waiting up to 30 s for it and no longer than process PID
# runs; 1 without one.
wait_box() {
    local box deadline=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$deadline" ]; do
        box=$(xwininfo -root -tree | awk -v name="\"$1\":" 'index($0, " " name " ") {print $1}' |
            head -n 1)
        if [ -n "$box" ] && xwininfo -id "$box" 2>/dev/null | grep -q 'IsViewable'; then
            echo "$box"
            return 0
        fi
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

# click_box_ok BOX: clicks the OK button of the shown message box BOX: it is
# centred, its middle 22 pixels above the box's bottom edge, however many
# lines of text stand above it.
click_box_ok() {
    local geometry bw bh
    geometry=$(xwininfo -id "$1")
    bw=$(echo "$geometry" | awk '/^ *Width:/ {print $2}')
    bh=$(echo "$geometry" | awk '/^ *Height:/ {print $2}')
    timeout 5 xdotool mousemove --window "$1" $((bw / 2)) $((bh - 22)) click 1
}
