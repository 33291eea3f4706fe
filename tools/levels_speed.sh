#!/usr/bin/env bash
# Speed of the sound level meter on a file against sox, side by side on one
# file: a 10-minute stereo 16-bit WAV of pink noise at 48 kHz, measured by
#     kestrelan --analyse FILE --levels OUT                (the meter alone)
#     kestrelan --analyse FILE --levels OUT --bands third  (and its bands)
# and summarised by
#     sox FILE -n stats
# each pinned to one core (taskset) and timed by GNU time, several rounds in
# turn; the best wall time of each counts. Prints the three times and the
# ratios against sox, and exits 1 when the meter alone is slower than sox or
# the meter with its bands takes more than twice sox's time.
#   tools/levels_speed.sh [PROGRAM]     default build/kestrelan
# Environment: MINUTES (default 10), ROUNDS (default 3), CORE (default 0),
# RATE (default 48000), MONITOR (the meter's --monitor, default mono),
# BASELINE (another build, e.g. the previous one, timed the same way in the
# same rounds and printed beside; not part of the exit status).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/kestrelan}
minutes=${MINUTES:-10}
rounds=${ROUNDS:-3}
core=${CORE:-0}
rate=${RATE:-48000}
monitor=${MONITOR:-mono}
baseline=${BASELINE:-}
. "$root/tools/speed_lib.sh"
speed_setup levels_speed
echo "the meter's --monitor: $monitor"

for r in $(seq 1 "$rounds"); do
    (cd "$tmp" && run meter "$program" --analyse "$wav" --levels "$tmp/levels.csv" \
        --monitor "$monitor")
    (cd "$tmp" && run bands "$program" --analyse "$wav" --levels "$tmp/bands.csv" \
        --monitor "$monitor" --bands third)
    (cd "$tmp" && run sox sox "$wav" -n stats 2>/dev/null)
    if [ -n "$baseline" ]; then
        (cd "$tmp" && run base_meter "$baseline" --analyse "$wav" --levels "$tmp/base.csv" \
            --monitor "$monitor")
        (cd "$tmp" && run base_bands "$baseline" --analyse "$wav" --levels "$tmp/base.csv" \
            --monitor "$monitor" --bands third)
    fi
done
rows=$(($(wc -l <"$tmp/levels.csv") - 1))
best() { sort -n "$tmp/$1" | head -n 1 | cut -d' ' -f1; }
meter=$(best meter)
bands=$(best bands)
theirs=$(best sox)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "kestrelan --levels ($rows rows):         ${meter} s, $(ratio "$meter" "$theirs") x sox"
echo "kestrelan --levels --bands third:       ${bands} s, $(ratio "$bands" "$theirs") x sox"
echo "sox stats:                              ${theirs} s (best of $rounds, one core)"
if [ -n "$baseline" ]; then
    echo "baseline --levels:                      $(best base_meter) s, $(ratio "$(best base_meter)" "$theirs") x sox"
    echo "baseline --levels --bands third:        $(best base_bands) s, $(ratio "$(best base_bands)" "$theirs") x sox"
fi
status=0
if awk -v a="$meter" -v b="$theirs" 'BEGIN { exit !(a > b) }'; then
    echo "the meter is slower than sox stats" >&2
    status=1
fi
if awk -v a="$bands" -v b="$theirs" 'BEGIN { exit !(a > 2 * b) }'; then
    echo "the meter with its bands takes more than twice sox stats' time" >&2
    status=1
fi
exit "$status"
