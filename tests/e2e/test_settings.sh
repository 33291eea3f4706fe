#!/usr/bin/env bash
# Settings chosen with the keyboard and mouse survive a restart: Page Up five
# times (calibration 105) and a click on Trace (off), SIGTERM, then RTA.DAT
# holds them; a second run starts from them and writes them back unchanged.
. "$(dirname "$0")/lib.sh"
e2e_setup "${1:?usage: $0 PROGRAM}"

e2e_start_app
id=$(e2e_wait_window) || e2e_fail "no window appeared; log: $(cat "$E2E_TMP/app.log")"
sleep 0.5
for i in 1 2 3 4 5; do
    xdotool key --window "$id" Prior
    sleep 0.1
done
# The Trace button's centre, in client pixels.
xdotool mousemove --window "$id" 60 279 click 1
sleep 0.5
e2e_stop_app
code=$E2E_EXIT_CODE
[ "$code" = 0 ] || e2e_fail "exit code $code; log: $(cat "$E2E_TMP/app.log")"
expected="00 00 d2 42 44 ac 00 00 00 20 00 00 00 00 00 00 00 00 00 00 14 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
hex=$(e2e_settings_hex)
[ "$hex" = "$expected" ] || e2e_fail "RTA.DAT holds $hex, expected $expected"

# Restart: the stored values are read and written back as they were.
e2e_start_app
e2e_wait_window >/dev/null || e2e_fail "no window on the second run"
sleep 0.5
e2e_stop_app
code=$E2E_EXIT_CODE
[ "$code" = 0 ] || e2e_fail "exit code $code on the second run"
hex=$(e2e_settings_hex)
[ "$hex" = "$expected" ] || e2e_fail "after a restart RTA.DAT holds $hex"
e2e_log "passed"
