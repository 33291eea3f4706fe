#!/usr/bin/env bash
# The analyser's processor cost side by side with a peer analyser, jaaa, in
# the same run on the same machine, so that both see the same load: this
# machine's own cost moves a single program's figure by a factor of two from
# one boot to the next, the ratio much less.
#   tools/compare_peer.sh [PROGRAM]          default build/kestrelan
# Environment: ROUNDS (default 3), SECONDS_PER_VIEW (default 25), PEERS_SH.
#
# Needs: peers.sh, which runs jaaa on its own Xvfb display and a private JACK
# server (dummy backend) with its own 1 kHz sine client, and installs jaaa,
# jackd2 and what else it lacks from Debian. It is looked for at PEERS_SH,
# then at shared/tools/peers.sh beside this clone (where CI puts it) or
# beside the folder that holds it; without it this script says so and exits
# 2. The program is measured by
# tools/measure_cost.sh (its own Xvfb display and PulseAudio server, the
# program's 1 kHz sine heard back through loopback): Linear at zoom 1 and 2,
# 1/6 Octave and Spectrograph.
#
# Each round starts jaaa, waits for it to hear its tone, then measures both
# over the same spans (after a 2 s settle per view), each as the time on a
# processor of all its threads from the kernel's per-task accounting
# (/proc/PID/task/*/schedstat), in percent of one core: the two processes
# alone, and the two whole setups as a user pays them: the program with its
# Xvfb and its PulseAudio server (its tone is its own), against jaaa with its
# Xvfb, its JACK server and its tone client jsine (the processes of peers.sh's
# setup_cpu_pct). Prints per round and view the shares and both ratios, then
# per view the ratios' range and the ratio of the sums; and each setup's peak
# memory as the sum of its processes' Pss, with both programs' own peak
# resident size (VmHWM; jaaa's includes JACK's shared segment, so its
# private part, anonymous and file pages, is printed too).
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/kestrelan}
[ -x "$program" ] || {
    echo "compare_peer.sh: '$program' is not a program" >&2
    exit 2
}
. "$root/tools/peers_lib.sh"
peers_find
rounds=${ROUNDS:-3}
span=${SECONDS_PER_VIEW:-25}
out=$(mktemp -d "${TMPDIR:-/tmp}/compare_peer.XXXXXX")

trap 'peers_stop; rm -rf "$out"' EXIT
trap 'exit 130' INT TERM

# Long enough for every view of measure_cost.sh; stopped once it is done.
peer_secs=$((4 * (span + 12) + 120))
for round in $(seq 1 "$rounds"); do
    peers_start "$peer_secs" "$out/peers.log" "$out/peer.png"
    jaaa=""
    for _ in $(seq 1 600); do
        jaaa=$(peers_jaaa "$out/peers.log")
        [ -n "$jaaa" ] && break
        kill -0 "$peers_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$jaaa" ] || {
        echo "compare_peer.sh: jaaa did not start:" >&2
        tail -5 "$out/peers.log" >&2
        exit 2
    }
    setup=""
    for _ in $(seq 1 50); do
        setup=$(peers_setup)
        [ "$(echo "$setup" | wc -w)" -ge 4 ] && break
        sleep 0.1
    done
    PEER_PID=$jaaa PEER_SETUP_PIDS=$setup SECONDS_PER_VIEW=$span "$root/tools/measure_cost.sh" "$program" 1 2 \
        >"$out/round$round" 2>&1
    peers_stop
    grep -q "peer $jaaa  *all threads" "$out/round$round" || {
        echo "compare_peer.sh: round $round gave no figures:" >&2
        tail -5 "$out/round$round" >&2
        exit 2
    }
    echo "round $round"
    awk '/of one core/ { sub(/: [0-9.]+% of one core.*/, ""); view = $0 }
         /all threads \(schedstat\)/ && !/peer/ { sub(/%/, "", $4); own = $4 }
         /^ *peer .* all threads/ { p = $NF; sub(/%/, "", p) }
         /^ *whole setup \(/ { w = $NF; sub(/%/, "", w) }
         /^ +peer whole setup/ { q = $NF; sub(/%/, "", q)
             printf "  %-50s kestrelan %.3f%%  jaaa %.3f%%  ratio %.2f  setups %.3f%% %.3f%% ratio %.2f\n",
                 view, own, p, own / p, w, q, w / q }
         /^peak resident memory/ { print "  kestrelan " $0 }
         /^peer .* memory:/ { sub(/^peer [0-9]+ /, ""); print "  jaaa " $0 }
         /^whole setup memory/ { print "  kestrelan " $0 }
         /^peer whole setup memory/ { sub(/^peer /, ""); print "  jaaa " $0 }' "$out/round$round" |
        tee -a "$out/all"
done
echo "summary over $rounds rounds, $span s per view"
awk '/ratio/ { split($0, a, "  kestrelan "); view = a[1]; sub(/^ +/, "", view)
        k = $(NF - 9); j = $(NF - 7); r = $(NF - 5); w = $(NF - 3); q = $(NF - 2); x = $NF
        sub(/%/, "", k); sub(/%/, "", j); sub(/%/, "", w); sub(/%/, "", q)
        if (!(view in n)) order[++views] = view
        n[view]++; sk[view] += k; sj[view] += j; sw[view] += w; sq[view] += q
        if (!(view in lo) || r < lo[view]) lo[view] = r
        if (!(view in hi) || r > hi[view]) hi[view] = r
        if (!(view in wlo) || x < wlo[view]) wlo[view] = x
        if (!(view in whi) || x > whi[view]) whi[view] = x }
     /kestrelan peak resident/ { kh = $0 }
     /jaaa memory/ { jh = $0 }
     /kestrelan whole setup memory/ { sub(/.*: /, ""); sub(/ kB/, ""); if ($0 + 0 > km) km = $0 + 0 }
     /jaaa whole setup memory/ { sub(/.*: /, ""); sub(/ kB/, ""); if ($0 + 0 > jm) jm = $0 + 0 }
     END { for (i = 1; i <= views; i++) { v = order[i]
             printf "  %s\n    process: kestrelan %.3f%%  jaaa %.3f%%  ratio of sums %.2f (rounds %.2f to %.2f)\n",
                 v, sk[v] / n[v], sj[v] / n[v], sk[v] / sj[v], lo[v], hi[v]
             printf "    whole setup: kestrelan %.3f%%  jaaa %.3f%%  ratio of sums %.2f (rounds %.2f to %.2f)\n",
                 sw[v] / n[v], sq[v] / n[v], sw[v] / sq[v], wlo[v], whi[v] }
           printf "  peak memory, sum of Pss of each setup: kestrelan %.1f MB  jaaa %.1f MB\n", km / 1024, jm / 1024
           print "  last round: " kh; print "  last round: " jh }' "$out/all"
