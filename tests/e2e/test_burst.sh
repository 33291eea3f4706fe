#!/usr/bin/env bash
# A burst of 3000 clicks on the buttons and over the menus' items and 1000
# keys, faster than the program takes them: no menu ever opens inside
# another (one pick at most brings the main screen back), nothing is lost,
# and SIGTERM still ends the program with its settings saved. The memory
# and the time SIGTERM takes against their targets: tools/burst_check.sh.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/burst_lib.sh"
e2e_setup "${1:?usage: $0 PROGRAM}"

burst_start
id=$BURST_ID

burst_send "$id" 3000 1000
depth=$(burst_depth "$id" "$E2E_APP_PID") || e2e_fail "$depth"
[ "$depth" -le 1 ] || e2e_fail "$depth menus were stacked inside each other"
kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "the program ended; log: $(cat "$E2E_TMP/app.log")"

# Still answering: a click on Scale opens its menu, a pick closes it.
xdotool mousemove --window "$id" 60 204 click 1
burst_wait_state "$id" menu 30 || e2e_fail "the Scale button no longer opens its menu"
xdotool mousemove --window "$id" 120 165 click 1
burst_wait_state "$id" main 30 || e2e_fail "the menu did not close"

e2e_stop_app
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit status $E2E_EXIT_CODE; log: $(cat "$E2E_TMP/app.log")"
size=$(stat -c %s "$E2E_TMP/RTA.DAT")
[ "$size" = 36 ] || e2e_fail "RTA.DAT has $size bytes"
e2e_log "passed: menus stacked after the burst: $depth"
