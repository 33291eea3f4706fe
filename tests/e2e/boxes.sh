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
