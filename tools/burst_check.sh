#!/usr/bin/env bash
# The analyser against a burst of input, measured against its targets:
#   tools/burst_check.sh [PROGRAM] [CLICKS] [KEYS]
# Starts PROGRAM (build/kestrelan) under a private Xvfb with disk audio,
# opens and closes one menu (so what a first menu allocates is counted in the
# starting point), sends CLICKS clicks (3000) on the buttons and over the
# menus' items and KEYS keys (1000), and reports
#   - how many menus were stacked (target: at most 1),
#   - the resident memory before and after (target: back within 1 MB),
#   - how long SIGTERM then takes to end the program (target: within 5 s,
#     of which the shut-down's own wait is 2 s).
# Exit status 0 when all three meet their targets, 1 otherwise.
set -u
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../build/kestrelan}
clicks=${2:-3000}
keys=${3:-1000}
. "$here/../tests/e2e/lib.sh"
. "$here/../tests/e2e/burst_lib.sh"
e2e_setup "$program"
burst_start
id=$BURST_ID
xdotool mousemove --window "$id" 60 204 click 1
burst_wait_state "$id" menu 30 || e2e_fail "the Scale menu did not open"
xdotool mousemove --window "$id" 120 165 click 1
burst_settle "$id" "$E2E_APP_PID" >/dev/null || e2e_fail "the screen never settled"
before=$(burst_rss "$E2E_APP_PID")

burst_send "$id" "$clicks" "$keys"
depth=$(burst_depth "$id" "$E2E_APP_PID") || e2e_fail "$depth"
after=$(burst_rss "$E2E_APP_PID")

start=$(date +%s%N)
kill -TERM "$E2E_APP_PID"
status=0
wait "$E2E_APP_PID" || status=$?
E2E_APP_PID=""
ms=$((($(date +%s%N) - start) / 1000000))

growth=$((after - before))
echo "burst: $clicks clicks, $keys keys"
echo "menus stacked: $depth (target <= 1)"
echo "resident memory: $before kB before, $after kB after, $growth kB more (target <= 1024)"
echo "SIGTERM to exit: $ms ms, exit status $status (target <= 5000 ms, status 0)"
[ "$status" = 0 ] || echo "log: $(tail -5 "$E2E_TMP/app.log")"
[ "$depth" -le 1 ] && [ "$growth" -le 1024 ] && [ "$ms" -le 5000 ] && [ "$status" = 0 ]
