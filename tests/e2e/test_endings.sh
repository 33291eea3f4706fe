#!/usr/bin/env bash
# Every way the session can end keeps what it changed: Trace is clicked off,
# then the program is ended one way per row. Each row says the exit status
# and what RTA.DAT must hold afterwards; the rows that end without the user
# asking also say why on stderr.
#
#   row        how it ends                                   status  RTA.DAT
#   sigterm    SIGTERM                                       0       trace off
#   sigint     SIGINT                                        0       trace off
#   sighup     SIGHUP (the terminal that started it closed)  0       trace off
#   destroyed  another client destroys the window            1       trace off
#   xkill      the X server closes its connection (xkill)    1       trace off
#   server     the X server is killed                        1       trace off
. "$(dirname "$0")/lib.sh"
e2e_setup "${1:?usage: $0 PROGRAM}"
e2e_require import python3

TOOL="$(dirname "$0")/screenshot_tool.py"
TRACE_OFF_HEX="00 00 c8 42 44 ac 00 00 00 20 00 00 00 00 00 00 00 00 00 00 14 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"

# Waits (up to 30 s) until the program has ended; sets E2E_EXIT_CODE, or
# kills it and fails.
wait_exit() {
    local deadline=$((SECONDS + 30)) state
    while [ "$SECONDS" -lt "$deadline" ]; do
        state=$(awk '{ sub(/^.*\) /, ""); print $1 }' "/proc/$E2E_APP_PID/stat" 2>/dev/null)
        [ -z "$state" ] || [ "$state" = Z ] && break
        sleep 0.05
    done
    if [ -n "$state" ] && [ "$state" != Z ]; then
        kill -KILL "$E2E_APP_PID" 2>/dev/null
        e2e_fail "$1: the program did not end within 30 s"
    fi
    E2E_EXIT_CODE=0
    wait "$E2E_APP_PID" || E2E_EXIT_CODE=$?
    E2E_APP_PID=""
}

# Clicks Trace and waits until its label has changed on screen.
trace_off() {
    local id=$1 deadline=$((SECONDS + 30))
    local before="$E2E_TMP/before.rgb" after="$E2E_TMP/after.rgb"
    while [ "$SECONDS" -lt "$deadline" ]; do
        import -window "$id" -depth 8 "rgb:$before" 2>/dev/null &&
            [ "$(python3 "$TOOL" state "$before")" = main ] && break
        sleep 0.1
    done
    xdotool mousemove --window "$id" 60 279 click 1
    while [ "$SECONDS" -lt "$deadline" ]; do
        if import -window "$id" -depth 8 "rgb:$after" 2>/dev/null &&
            [ "$(python3 "$TOOL" diff "$before" "$after" 10 270 115 288)" -gt 20 ]; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

run_row() {
    local row=$1 expect=$2 why=$3
    rm -f "$E2E_TMP/RTA.DAT"
    e2e_start_app
    local id
    id=$(e2e_wait_window) || e2e_fail "$row: no window; log: $(cat "$E2E_TMP/app.log")"
    e2e_wait_mapped "$id" || e2e_fail "$row: the window was never shown"
    trace_off "$id" || e2e_fail "$row: the Trace label never changed"
    case $row in
    sigterm) kill -TERM "$E2E_APP_PID" ;;
    sigint) kill -INT "$E2E_APP_PID" ;;
    sighup) kill -HUP "$E2E_APP_PID" ;;
    destroyed) xdotool windowclose "$id" ;;
    xkill) xdotool windowkill "$id" ;;
    server) kill -TERM "$E2E_XVFB_PID" ;;
    esac
    wait_exit "$row"
    [ "$E2E_EXIT_CODE" = "$expect" ] ||
        e2e_fail "$row: exit status $E2E_EXIT_CODE, expected $expect; log: $(cat "$E2E_TMP/app.log")"
    [ -f "$E2E_TMP/RTA.DAT" ] || e2e_fail "$row: RTA.DAT was not written"
    local hex
    hex=$(e2e_settings_hex)
    [ "$hex" = "$TRACE_OFF_HEX" ] || e2e_fail "$row: RTA.DAT holds $hex"
    if [ -n "$why" ]; then
        grep -q "$why" "$E2E_TMP/app.log" || e2e_fail "$row: stderr does not say '$why': $(cat "$E2E_TMP/app.log")"
    fi
    e2e_log "$row: exit status $E2E_EXIT_CODE, RTA.DAT saved with Trace off"
}

run_row sigterm 0 ""
run_row sigint 0 ""
run_row sighup 0 ""
run_row destroyed 1 "the window was destroyed by another program"
run_row xkill 1 "the connection to the X server"
run_row server 1 "the connection to the X server"
e2e_log "passed"
