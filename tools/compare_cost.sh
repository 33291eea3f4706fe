#!/usr/bin/env bash
# Two builds' processor cost side by side: tools/measure_cost.sh runs both
# programs at the same time, each on its own private display and sound
# server, so that both see the same load on the machine; this machine's load
# moves a single program's figure by more than most changes do.
#   tools/compare_cost.sh BEFORE AFTER [ZOOM...]   default zoom 1 2
# Environment: ROUNDS (default 2), SECONDS_PER_VIEW (default 30), AUDIO.
# Prints, per round and view, each program's share of one core (all its
# threads, from schedstat) and the difference, then the same for each whole
# setup (the program, its Xvfb and its PulseAudio server); exits 1 when AFTER
# costs more than BEFORE summed over all views and rounds (the programs'
# own shares).
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || {
    echo "usage: compare_cost.sh BEFORE AFTER [ZOOM...]" >&2
    exit 2
}
before=$1
after=$2
shift 2
zooms=${*:-1 2}
for p in "$before" "$after"; do
    [ -x "$p" ] || {
        echo "compare_cost.sh: '$p' is not a program" >&2
        exit 2
    }
done
out=$(mktemp -d "${TMPDIR:-/tmp}/compare_cost.XXXXXX")
trap 'rm -rf "$out"' EXIT

# views FILE: "view<TAB>percent" for every view measured, in order; with
# "setup", the whole setup's percent.
views() {
    awk -v setup="${2:-}" '/of one core/ { sub(/: [0-9.]+% of one core.*/, ""); view = $0 }
         !setup && /all threads \(schedstat\)/ { sub(/%/, "", $4); print view "\t" $4 }
         setup && /^ *whole setup \(/ { p = $NF; sub(/%/, "", p); print view "\t" p }' "$1"
}

total_before=0
total_after=0
setup_before=0
setup_after=0
for round in $(seq 1 "${ROUNDS:-2}"); do
    "$root/tools/measure_cost.sh" "$before" $zooms >"$out/before" 2>&1 &
    a=$!
    "$root/tools/measure_cost.sh" "$after" $zooms >"$out/after" 2>&1 &
    b=$!
    wait $a
    wait $b
    for f in before after; do
        grep -q "all threads (schedstat)" "$out/$f" || {
            echo "compare_cost.sh: the $f program's run gave no figures:" >&2
            tail -5 "$out/$f" >&2
            exit 2
        }
    done
    echo "round $round"
    paste <(views "$out/before") <(views "$out/after" | cut -f2) |
        awk -F'\t' '{ printf "  %-52s before %.3f%%  after %.3f%%  (%+.3f)\n", $1, $2, $3, $3 - $2 }'
    echo "  whole setups:"
    paste <(views "$out/before" setup) <(views "$out/after" setup | cut -f2) |
        awk -F'\t' '{ printf "  %-52s before %.3f%%  after %.3f%%  (%+.3f)\n", $1, $2, $3, $3 - $2 }'
    setup_before=$(views "$out/before" setup | awk -F'\t' -v t="$setup_before" '{ t += $2 } END { print t }')
    setup_after=$(views "$out/after" setup | awk -F'\t' -v t="$setup_after" '{ t += $2 } END { print t }')
    total_before=$(views "$out/before" | awk -F'\t' -v t="$total_before" '{ t += $2 } END { print t }')
    total_after=$(views "$out/after" | awk -F'\t' -v t="$total_after" '{ t += $2 } END { print t }')
done
awk -v a="$total_before" -v b="$total_after" -v c="$setup_before" -v d="$setup_after" 'BEGIN {
    printf "whole setups summed over all views: before %.3f, after %.3f (%+.3f)\n", c, d, d - c
    printf "summed over all views: before %.3f, after %.3f (%+.3f)\n", a, b, b - a
    exit !(b <= a) }'
