#!/usr/bin/env bash
# With a window of class "Glyphor" on the display the program raises it and
# exits 0 at once: no window of its own and no settings file.
. "$(dirname "$0")/lib.sh"
e2e_setup "${1:?usage: $0 PROGRAM}"
e2e_require xmessage

xmessage -geometry +10+10 "Glyphor stand-in" >/dev/null 2>&1 &
E2E_EXTRA_PIDS=$!
rival=""
for i in $(seq 1 100); do
    rival=$(xdotool search --name '^xmessage$' 2>/dev/null | head -n 1)
    [ -n "$rival" ] && break
    sleep 0.05
done
[ -n "$rival" ] || e2e_fail "the stand-in window did not appear"
xdotool set_window --class Glyphor "$rival"

e2e_start_app
code=0
# It must end by itself, long before any shut-down of a running analyser.
for i in $(seq 1 100); do
    kill -0 "$E2E_APP_PID" 2>/dev/null || break
    sleep 0.05
done
if kill -0 "$E2E_APP_PID" 2>/dev/null; then
    e2e_fail "the program kept running beside a Glyphor window"
fi
wait "$E2E_APP_PID" || code=$?
E2E_APP_PID=""
[ "$code" = 0 ] || e2e_fail "exit code $code"
[ -z "$(xdotool search --name '^Kestrelan \(v1\.0\)$' 2>/dev/null)" ] || e2e_fail "a window was created"
[ ! -e "$E2E_TMP/RTA.DAT" ] || e2e_fail "RTA.DAT was written"
e2e_log "passed"
