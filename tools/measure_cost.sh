#!/usr/bin/env bash
# Processor and memory cost of the running analyser during live analysis of
# a 1 kHz test tone heard back through loopback audio (a private Xvfb
# display and PulseAudio server), in the Linear, the 1/6 Octave and the
# Spectrograph view.
#   tools/measure_cost.sh [PROGRAM [ZOOM...]]   default build/kestrelan, zoom 1
# The Linear view is measured at each ZOOM (1 to 4) in the order given, in
# the same run: the program starts at zoom 1 and Ctrl+plus / Ctrl+minus take
# the window to each zoom; the 1/6 Octave and Spectrograph views follow at
# zoom 1. For example: tools/measure_cost.sh build/kestrelan 1 2
# Environment: SECONDS_PER_VIEW (default 30), AUDIO=pulse|disk (default
# pulse; disk reads a generated 1 kHz sine file through SDL's disk driver),
# PEER_PID (another running process, measured over the same spans: see
# tools/compare_peer.sh), PEER_SETUP_PIDS (the processes of the peer's whole
# setup, its X server, sound server and tone client with it, space
# separated: measured together over the same spans).
# Besides the program's own share, each view prints its whole setup's: the
# program, its Xvfb and its PulseAudio server together; and at the end the
# peak over the views of each setup's memory as the sum of its processes'
# Pss (proportional set size: shared pages counted once in all).
# Processor use is user + system time of all the program's threads from
# /proc/PID/stat over wall time, in percent of one core, with the share of
# each thread; memory is VmHWM (peak resident size). Exits 1 when the peak
# resident size is 25 MB or more. Processor use has no fixed target: the
# machine's own cost moves it; compare side by side (compare_cost.sh against
# another build, compare_peer.sh against a peer analyser).
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/kestrelan}
shift
zooms=${*:-1}
for z in $zooms; do
    case $z in
    1 | 2 | 3 | 4) ;;
    *)
        echo "measure_cost.sh: zoom '$z' is not 1 to 4" >&2
        exit 2
        ;;
    esac
done
span=${SECONDS_PER_VIEW:-30}
audio=${AUDIO:-pulse}
. "$root/tests/e2e/loopback_lib.sh"
LB_NAME=measure_cost
views=$(($(echo "$zooms" | wc -w) + 2))
LB_DEADLINE=$((views * span + 300))
case " $zooms " in
*" 3 "* | *" 4 "*) LB_SCREEN=1600x1400x24 ;;  # room for 960 x 1280
esac
lb_init "$program"
lb_start_xvfb
if [ "$audio" = disk ]; then
    lb_make_sine "$LB_TMP/sine1k.raw" 1000 $(((views + 1) * span + 60))
    lb_start_app disk "$LB_TMP/sine1k.raw"
else
    lb_start_pulse
    lb_start_app pulse
fi
lb_wait_window
pid=$LB_APP_PID
hz=$(getconf CLK_TCK)
lb_log "program $LB_PROGRAM, pid $pid, audio $audio, $span s per view, $hz ticks/s, $(nproc) cores"

# thread_ticks: "tid name ns switches" for every thread of the program: its
# time on a processor in nanoseconds (schedstat) and its voluntary context
# switches, that is sleeps and waits.
thread_ticks() {
    local t
    for t in /proc/"$pid"/task/*; do
        [ -r "$t/schedstat" ] || continue
        printf '%s %s %s %s\n' "${t##*/}" "$(tr ' ' '_' <"$t/comm")" \
            "$(awk '{ print $1 }' "$t/schedstat")" \
            "$(awk '/^voluntary_ctxt_switches:/ { print $2 }' "$t/status")"
    done
}

# task_ns, for the peer (PEER_PID).
. "$root/tools/peers_lib.sh"

peer=${PEER_PID:-}
peer_setup=${PEER_SETUP_PIDS:-}
own_setup="$pid $LB_XVFB_PID $LB_PULSE_PID"
own_pss_peak=0
peer_pss_peak=0
# setup_ns PIDS: time on a processor of every thread of these processes.
setup_ns() {
    local p t=0
    for p in $1; do t=$((t + $(task_ns "$p"))); done
    echo "$t"
}
# setup_pss PIDS: the sum of these processes' Pss, in kB.
setup_pss() {
    local p
    for p in $1; do cat /proc/"$p"/smaps_rollup 2>/dev/null; done |
        awk '/^Pss:/ { t += $2 } END { printf "%d\n", t }'
}
# measure VIEW: processor use over $span seconds of the view on screen.
measure() {
    local view=$1 t0 t1 w0 w1 before after pct p0 p1
    # The pointer rests outside the window, as when nobody touches it.
    timeout 5 xdotool mousemove 0 0
    sleep 2
    [ -n "$peer" ] && p0=$(task_ns "$peer")
    local s0 s1 q0 q1 k
    local x0 x1 a0 a1
    s0=$(setup_ns "$own_setup")
    x0=$(task_ns "$LB_XVFB_PID")
    a0=$(setup_ns "$LB_PULSE_PID")
    [ -n "$peer_setup" ] && q0=$(setup_ns "$peer_setup")
    before=$(thread_ticks)
    t0=$(lb_cpu_ticks "$pid")
    w0=$(date +%s.%N)
    sleep "$span"
    t1=$(lb_cpu_ticks "$pid")
    w1=$(date +%s.%N)
    after=$(thread_ticks)
    [ -n "$peer" ] && p1=$(task_ns "$peer")
    s1=$(setup_ns "$own_setup")
    x1=$(task_ns "$LB_XVFB_PID")
    a1=$(setup_ns "$LB_PULSE_PID")
    [ -n "$peer_setup" ] && q1=$(setup_ns "$peer_setup")
    k=$(setup_pss "$own_setup")
    [ "$k" -gt "$own_pss_peak" ] && own_pss_peak=$k
    if [ -n "$peer_setup" ]; then
        k=$(setup_pss "$peer_setup")
        [ "$k" -gt "$peer_pss_peak" ] && peer_pss_peak=$k
    fi
    pct=$(awk -v a="$t0" -v b="$t1" -v w0="$w0" -v w1="$w1" -v hz="$hz" \
        'BEGIN { printf "%.2f", (b - a) / hz / (w1 - w0) * 100 }')
    echo "$view: $pct% of one core ($((t1 - t0)) ticks in $(awk -v a="$w0" -v b="$w1" 'BEGIN { printf "%.1f", b - a }') s)"
    # Per thread, matched by thread id, to the nanosecond.
    awk -v w="$(awk -v a="$w0" -v b="$w1" 'BEGIN { print b - a }')" '
        NR == FNR { start[$1] = $3; sw[$1] = $4; next }
        { d = $3 - (($1 in start) ? start[$1] : 0)
          s = $4 - (($1 in sw) ? sw[$1] : 0)
          total += d
          printf "    thread %-7s %-16s %6.3f%%  %7.0f wakeups/s\n", $1, $2, d / 1e9 / w * 100, s / w }
        END { printf "    all threads (schedstat)     %6.3f%%\n", total / 1e9 / w * 100 }' \
        <(echo "$before") <(echo "$after")
    if [ -n "$peer" ]; then
        awk -v a="$p0" -v b="$p1" -v w0="$w0" -v w1="$w1" -v p="$peer" \
            'BEGIN { printf "    peer %-7s all threads (schedstat) %6.3f%%\n", p, (b - a) / 1e9 / (w1 - w0) * 100 }'
    fi
    awk -v a="$s0" -v b="$s1" -v x="$((x1 - x0))" -v p="$((a1 - a0))" -v w0="$w0" -v w1="$w1" \
        'BEGIN { w = (w1 - w0) * 1e9 / 100
                 printf "    Xvfb %6.3f%%  PulseAudio %6.3f%%\n", x / w, p / w
                 printf "    whole setup (program, Xvfb, PulseAudio) %6.3f%%\n", (b - a) / w }'
    if [ -n "$peer_setup" ]; then
        awk -v a="$q0" -v b="$q1" -v w0="$w0" -v w1="$w1" \
            'BEGIN { printf "    peer whole setup %6.3f%%\n", (b - a) / 1e9 / (w1 - w0) * 100 }'
    fi
}

# zoom_to Z: Ctrl+plus or Ctrl+minus until the window is at zoom Z.
zoom=1
zoom_to() {
    local key=ctrl+plus i
    [ "$1" -lt "$zoom" ] && key=ctrl+minus
    while [ "$zoom" != "$1" ]; do
        lb_key "$key"
        [ "$key" = ctrl+plus ] && zoom=$((zoom + 1)) || zoom=$((zoom - 1))
        for i in $(seq 1 100); do
            [ "$(xwininfo -id "$LB_WIN" | awk '/^ *Width:/ {print $2}')" = $((240 * zoom)) ] && break
            sleep 0.1
        done
    done
    xwininfo -id "$LB_WIN" | grep -q "Width: $((240 * zoom))" ||
        lb_fail "the window did not reach zoom $zoom"
}

lb_choose Tone "1KHz Sine"
lb_choose Scale "Linear"
for z in $zooms; do
    zoom_to "$z"
    measure "Linear view at zoom $z ($((240 * z))x$((320 * z))), 1 kHz tone"
done
zoom_to 1
lb_choose Scale "1/6 Octave"
measure "1/6 Octave view, 1 kHz tone"
lb_choose Scale "Spectrograph"
measure "Spectrograph view, 1 kHz tone"
if [ -n "$LB_PULSE_PID" ]; then
    echo "(PulseAudio server, pid $LB_PULSE_PID, used $(lb_cpu_ticks "$LB_PULSE_PID") ticks in all)"
fi
hwm=$(lb_hwm "$pid")
rss=$(lb_rss "$pid")
if [ -n "$peer" ]; then
    awk -v p="$peer" '/^VmHWM:/ { h = $2 } /^RssAnon:/ { a = $2 } /^RssFile:/ { f = $2 }
        /^RssShmem:/ { s = $2 }
        END { printf "peer %s memory: VmHWM %d kB; now anonymous %d kB, file %d kB, shared %d kB\n", p, h, a, f, s }' \
        "/proc/$peer/status"
fi
echo "whole setup memory, peak sum of Pss: $own_pss_peak kB"
[ -n "$peer_setup" ] && echo "peer whole setup memory, peak sum of Pss: $peer_pss_peak kB"
lb_stop_app
echo "peak resident memory (VmHWM): $hwm kB ($(awk -v k="$hwm" 'BEGIN { printf "%.1f", k / 1024 }') MB); VmRSS at the end $rss kB"
[ "$LB_EXIT" = 0 ] || lb_fail "exit code $LB_EXIT after SIGTERM"

[ "$hwm" -lt $((25 * 1024)) ] || {
    echo "target missed: peak resident memory $hwm kB (target under 25 MB)"
    exit 1
}
