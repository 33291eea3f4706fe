#!/usr/bin/env bash
# What the live analyser's cost is made of, side by side with jaaa in one
# run: the whole program and three cuts of it, each on its own Xvfb display
# and PulseAudio server, hearing its own 1 kHz test tone in one view at zoom 1
# (the Linear view, or the one SCALE names), beside jaaa on its private JACK
# server hearing its sine (peers.sh, found as tools/compare_peer.sh finds it).
#   tools/cost_floor.sh
# Environment: ROUNDS (default 6), SECONDS_PER_ROUND (default 20), SCALE (a
# Scale menu item, default Linear: "1/6 Octave", Spectrograph...), PEERS_SH.
#
# The cuts come from a measuring build made here in build-probe (cmake
# -DKESTRELAN_COST_PROBE=ON, app/window/cost_probe.h):
#   whole    the measuring build, cutting nothing;
#   present  every picture drawn, none presented;
#   draw     every block analysed, nothing drawn or presented;
#   frame    nothing but taking the blocks and playing the tone: the audio
#            path, which no change to the frame's work can go below.
# All four take their tone and view first and start their cuts together.
# Each round then measures the five processes over the same span (time on a
# processor of all their threads, /proc/PID/task/*/schedstat, in percent of
# one core) and prints every share and its ratio to jaaa's; then the means
# and what presenting, drawing and the analysis cost (the differences).
root=$(cd "$(dirname "$0")/.." && pwd)
cuts="whole present draw frame"

# One program of the run, in a process of its own: --one CUT FOLDER PROGRAM.
# It writes its pid to FOLDER/pid.CUT once its tone and view are chosen and
# runs until FOLDER/stop exists.
if [ "${1:-}" = --one ]; then
    cut=$2 folder=$3
    . "$root/tests/e2e/loopback_lib.sh"
    LB_NAME=cost_floor_$cut
    LB_DEADLINE=${COST_FLOOR_DEADLINE:-900}
    lb_init "$4"
    lb_start_xvfb
    lb_start_pulse
    export KESTRELAN_PROBE=$cut KESTRELAN_PROBE_AFTER=$folder/cut
    lb_start_app pulse
    lb_wait_window
    lb_choose Tone "1KHz Sine"
    lb_choose Scale "${SCALE:-Linear}"
    echo "$LB_APP_PID" >"$folder/pid.$cut"
    while [ ! -e "$folder/stop" ] && lb_alive "$LB_APP_PID"; do
        sleep 0.5
    done
    exit 0
fi

rounds=${ROUNDS:-6}
span=${SECONDS_PER_ROUND:-20}
. "$root/tools/peers_lib.sh"
peers_find
out=$(mktemp -d "${TMPDIR:-/tmp}/cost_floor.XXXXXX")
children=""
cleanup() {
    touch "$out/stop"
    peers_stop
    local p
    for p in $children; do
        wait "$p" 2>/dev/null
    done
    rm -rf "$out"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

probe=$root/build-probe
echo "building the measuring build in $probe; view: ${SCALE:-Linear}"
{ cmake -S "$root" -B "$probe" -DKESTRELAN_COST_PROBE=ON -DKESTRELAN_TESTS=OFF \
    -DKESTRELAN_BENCH=OFF && cmake --build "$probe" --target kestrelan -j"$(nproc)"; } \
    >"$out/build.log" 2>&1 || {
    echo "cost_floor.sh: the measuring build failed:" >&2
    tail -n 5 "$out/build.log" >&2
    exit 2
}
program=$probe/kestrelan

export COST_FLOOR_DEADLINE=$((rounds * (span + 10) + 600))
for cut in $cuts; do
    bash "$0" --one "$cut" "$out" "$program" >"$out/log.$cut" 2>&1 &
    children="$children $!"
done
peers_start $((rounds * (span + 5) + 300)) "$out/peers.log" "$out/peer.png"
jaaa=""
for _ in $(seq 1 1800); do
    ready=1
    for cut in $cuts; do
        [ -s "$out/pid.$cut" ] || ready=0
    done
    [ -n "$jaaa" ] || jaaa=$(peers_jaaa "$out/peers.log")
    [ "$ready" = 1 ] && [ -n "$jaaa" ] && break
    sleep 0.1
done
[ -n "$jaaa" ] || {
    echo "cost_floor.sh: jaaa did not start:" >&2
    tail -n 5 "$out/peers.log" >&2
    exit 2
}
for cut in $cuts; do
    [ -s "$out/pid.$cut" ] || {
        echo "cost_floor.sh: the '$cut' program did not start:" >&2
        tail -n 5 "$out/log.$cut" >&2
        exit 2
    }
done
touch "$out/cut"
sleep 3

names="$cuts jaaa"
pid_of() {
    if [ "$1" = jaaa ]; then echo "$jaaa"; else cat "$out/pid.$1"; fi
}
for round in $(seq 1 "$rounds"); do
    w0=$(date +%s.%N)
    before=""
    for n in $names; do before="$before $(task_ns "$(pid_of "$n")")"; done
    sleep "$span"
    after=""
    for n in $names; do after="$after $(task_ns "$(pid_of "$n")")"; done
    w1=$(date +%s.%N)
    for n in $names; do
        kill -0 "$(pid_of "$n")" 2>/dev/null || {
            echo "cost_floor.sh: the '$n' program ended during round $round" >&2
            exit 2
        }
    done
    echo "$round $w0 $w1 $before $after" >>"$out/rounds"
done
awk -v names="$names" '
    BEGIN { k = split(names, n, " ") }
    { w = $3 - $2
      line = sprintf("round %d:", $1)
      for (i = 1; i <= k; i++) { s[i] = ($(3 + k + i) - $(3 + i)) / 1e9 / w * 100; sum[i] += s[i] }
      for (i = 1; i <= k; i++) line = line sprintf("  %s %.3f%% (%.2f)", n[i], s[i], s[i] / s[k])
      print line; rows++ }
    END { printf "mean of %d rounds, share of one core and ratio to jaaa:\n", rows
          for (i = 1; i <= k; i++) printf "  %-8s %.3f%%  ratio %.2f\n", n[i], sum[i] / rows, sum[i] / sum[k]
          printf "what each part costs (difference of the means):\n"
          printf "  presenting          %.3f%%  (whole - present)\n", (sum[1] - sum[2]) / rows
          printf "  drawing             %.3f%%  (present - draw)\n", (sum[2] - sum[3]) / rows
          printf "  analysis            %.3f%%  (draw - frame)\n", (sum[3] - sum[4]) / rows
          printf "  audio path and loop %.3f%%  (frame), %.2f of jaaa\n", sum[4] / rows, sum[4] / sum[k] }' \
    "$out/rounds"
