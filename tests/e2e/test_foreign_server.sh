#!/usr/bin/env bash
# An X server that cannot read the program's shared memory (it runs as
# another user, and the program's image segment is readable by its owner
# only) refuses the program's shared-memory image: the program carries on
# with SDL's window surface, draws the analyser, and ends with exit code 0
# on SIGTERM. Needs root, to start the server as another user; skips (77)
# otherwise.
. "$(dirname "$0")/lib.sh"
e2e_require setpriv
if [ "$(id -u)" != 0 ]; then
    e2e_log "skipped: the server can only be started as another user by root"
    exit $E2E_SKIP
fi
E2E_XVFB_AS=65534 # nobody
e2e_setup "${1:?usage: $0 PROGRAM}"
e2e_require import

e2e_start_app
id=$(e2e_wait_window) || e2e_fail "no window appeared; log: $(cat "$E2E_TMP/app.log")"
lit=$(e2e_wait_lit "$id") || e2e_fail "the window is (nearly) black: $lit of 76800 pixels lit"
e2e_stop_app
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE after SIGTERM; log: $(cat "$E2E_TMP/app.log")"
e2e_log "passed: $lit of 76800 pixels lit"
