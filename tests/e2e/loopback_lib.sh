# shellcheck shell=bash disable=SC2034
# Shell functions for running the real analyser on loopback audio and driving
# it like a user: a private Xvfb display, a private PulseAudio server whose
# default capture source is the monitor of its default (null) sink, so that
# the test tone the program plays comes back as its input; or SDL's disk
# driver fed with a raw file. The program is driven with xdotool (mouse
# presses and releases, keys) and read back from screenshots of its window
# (ImageMagick's import, raw RGB) through screenshot_tool.py.
#
# Sourced by tests/e2e/test_loopback.sh, tools/soak.sh and
# tools/measure_cost.sh. Everything started here is stopped by its pid when
# the sourcing script exits. Set LB_KEEP=1 to keep the temporary directory.
# Every outside command runs under a time limit, and a watchdog ends the
# script with a failure after LB_DEADLINE seconds (default 270, below
# ctest's 300), so a hang shows as a clear message rather than a time-out.

set -u
# The program starts at zoom 1 whatever the desktop running the tests says.
unset KESTRELAN_ZOOM GDK_SCALE

LB_SKIP=77
LB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
LB_TOOL="$LB_DIR/screenshot_tool.py"
LB_TMP=""
LB_XVFB_PID=""
LB_PULSE_PID=""
LB_APP_PID=""
LB_WIN=""
LB_PULSE_SOCKET=""
LB_WATCHDOG_PID=""
LB_PIPEWIRE_PIDS=""
LB_NAME=$(basename "$0" .sh)

lb_log() { echo "[$LB_NAME] $*" >&2; }

# lb_fail MESSAGE: saves the last screenshot (as a PNG next to the build,
# when KESTRELAN_BINARY_DIR is set) and the program's output, then exits 1.
lb_fail() {
    lb_log "FAIL: $*"
    if [ -n "$LB_TMP" ] && [ -f "$LB_TMP/last.rgb" ] && [ -n "${KESTRELAN_BINARY_DIR:-}" ] &&
        [ -d "${KESTRELAN_BINARY_DIR:-}" ]; then
        timeout 30 convert -size 240x320 -depth 8 "rgb:$LB_TMP/last.rgb" \
            "$KESTRELAN_BINARY_DIR/$LB_NAME-failure.png" 2>/dev/null &&
            lb_log "last screenshot: $KESTRELAN_BINARY_DIR/$LB_NAME-failure.png"
    fi
    if [ -n "$LB_TMP" ] && [ -s "$LB_TMP/app.log" ]; then
        lb_log "program output:"
        sed 's/^/    /' "$LB_TMP/app.log" >&2
    fi
    exit 1
}

LB_SKIP_NOTE=""
lb_skip() {
    lb_log "SKIPPED: $* $LB_SKIP_NOTE"
    exit $LB_SKIP
}

# lb_alive PID: the process runs (it exists and is not a zombie waiting to
# be reaped).
lb_alive() {
    local state
    [ -n "$1" ] && [ -r "/proc/$1/stat" ] || return 1
    state=$(awk '{ sub(/^.*\) /, ""); print $1 }' "/proc/$1/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ]
}

# Stops one process that this script started: SIGTERM, up to 5 s, SIGKILL.
lb_stop_pid() {
    local pid=$1 i
    [ -n "$pid" ] || return 0
    lb_alive "$pid" || {
        wait "$pid" 2>/dev/null
        return 0
    }
    kill -TERM "$pid" 2>/dev/null
    for i in $(seq 1 50); do
        lb_alive "$pid" || break
        sleep 0.1
    done
    lb_alive "$pid" && kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

lb_cleanup() {
    if [ -n "$LB_WATCHDOG_PID" ]; then
        kill -TERM "$LB_WATCHDOG_PID" 2>/dev/null
        wait "$LB_WATCHDOG_PID" 2>/dev/null
    fi
    lb_stop_pid "$LB_APP_PID"
    lb_stop_pid "$LB_PULSE_PID"
    local pid
    # The session manager first, the bus last.
    for pid in $(echo "$LB_PIPEWIRE_PIDS" | tr ' ' '\n' | tac); do
        lb_stop_pid "$pid"
    done
    lb_stop_pid "$LB_XVFB_PID"
    if [ -n "$LB_TMP" ] && [ -d "$LB_TMP" ]; then
        if [ "${LB_KEEP:-0}" = 1 ]; then
            lb_log "kept $LB_TMP"
        else
            rm -rf "$LB_TMP"
        fi
    fi
}
trap lb_cleanup EXIT
trap 'lb_fail "interrupted (watchdog or signal)"' INT TERM

# lb_init PROGRAM: checks the program and the tools, makes the temporary
# directory. A missing tool skips (exit 77).
lb_init() {
    LB_PROGRAM=$(readlink -f "${1:-}")
    [ -n "${1:-}" ] && [ -x "$LB_PROGRAM" ] || {
        lb_log "FAIL: program '${1:-}' not found"
        exit 1
    }
    local tool
    for tool in Xvfb xdotool import python3; do
        command -v "$tool" >/dev/null 2>&1 || lb_skip "$tool is not installed"
    done
    LB_TMP=$(mktemp -d /tmp/kestrelan-loopback-XXXXXX)
    mkdir -p "$LB_TMP/work"
    lb_start_watchdog "${LB_DEADLINE:-270}"
}

# lb_start_watchdog SECONDS: SIGTERM to this script after that long.
lb_start_watchdog() {
    local main=$$
    (
        sleeper=""
        trap '[ -n "$sleeper" ] && kill "$sleeper" 2>/dev/null; exit 0' TERM
        sleep "$1" &
        sleeper=$!
        wait "$sleeper"
        echo "[$LB_NAME] still running after $1 s: stopping" >&2
        kill -TERM "$main"
    ) &
    LB_WATCHDOG_PID=$!
}

# lb_start_xvfb: a display of its own, numbered from 300 up (from a point
# that depends on this script's pid, so parallel runs rarely meet, and far
# from the low numbers that other programs take by default). Skips when Xvfb
# cannot start. -noreset: the server would otherwise reset whenever its last
# client leaves and refuse connections for a moment. LB_SCREEN is its screen
# (default 1024x768x24).
lb_start_xvfb() {
    local base=$((300 + $$ % 300)) k n i
    for k in $(seq 0 99); do
        n=$((base + k))
        [ -e "/tmp/.X${n}-lock" ] && continue
        [ -e "/tmp/.X11-unix/X${n}" ] && continue
        Xvfb ":$n" -screen 0 "${LB_SCREEN:-1024x768x24}" -nolisten tcp -noreset >"$LB_TMP/xvfb.log" 2>&1 &
        LB_XVFB_PID=$!
        for i in $(seq 1 100); do
            if [ -e "/tmp/.X11-unix/X${n}" ] &&
                DISPLAY=":$n" timeout 5 xdotool getmouselocation >/dev/null 2>&1; then
                export DISPLAY=":$n"
                return 0
            fi
            lb_alive "$LB_XVFB_PID" || break
            sleep 0.1
        done
        # Taken by another server meanwhile, or too slow: try the next one.
        lb_stop_pid "$LB_XVFB_PID"
        LB_XVFB_PID=""
    done
    lb_skip "Xvfb did not start: $(tail -n 3 "$LB_TMP/xvfb.log" | tr '\n' ' ')"
}

# Runs a PulseAudio client of the private server.
lb_pulse_env() {
    timeout 10 env PULSE_SERVER="unix:$LB_PULSE_SOCKET" \
        PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" HOME="$LB_TMP/pulse/home" \
        XDG_RUNTIME_DIR="$LB_TMP/pulse/run" "$@"
}

# lb_start_pulse [again]: a private PulseAudio server (its own runtime,
# state and home directories, its own socket, no autospawn, no system
# configuration scripts) with the null sink "loop", the source "loopin"
# remapped from the sink's monitor, both defaults. Works as root. Skips when
# it cannot start; with "again" (the server is started anew on the same
# socket, see lb_restart_pulse) that is a failure instead.
lb_start_pulse() {
    command -v pulseaudio >/dev/null 2>&1 || lb_skip "pulseaudio is not installed"
    command -v pactl >/dev/null 2>&1 || lb_skip "pactl (pulseaudio-utils) is not installed"
    local dir="$LB_TMP/pulse" i
    mkdir -p "$dir/run" "$dir/home" "$dir/state"
    chmod 700 "$dir/run"
    LB_PULSE_SOCKET="$dir/run/native"
    printf 'autospawn = no\n' >"$dir/client.conf"
    cat >"$dir/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$LB_PULSE_SOCKET
load-module module-null-sink sink_name=loop rate=44100 channels=2 sink_properties=device.description=Loop
load-module module-remap-source master=loop.monitor source_name=loopin source_properties=device.description=LoopIn
set-default-sink loop
set-default-source loopin
EOF
    # No display and no session bus: the server must not reach out to either.
    env -u DISPLAY DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-bus" \
        HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" PULSE_RUNTIME_PATH="$dir/run" \
        PULSE_STATE_PATH="$dir/state" PULSE_CLIENTCONFIG="$dir/client.conf" \
        pulseaudio -n -F "$dir/server.pa" --daemonize=no --system=false --use-pid-file=no \
        --exit-idle-time=-1 --disallow-exit --disable-shm=no --realtime=no \
        --high-priority=no --log-target=stderr >"$dir/pulse.log" 2>&1 &
    LB_PULSE_PID=$!
    for i in $(seq 1 100); do
        if lb_pulse_env pactl info >/dev/null 2>&1; then
            if lb_pulse_env pactl list short sources 2>/dev/null | grep -q loopin; then
                return 0
            fi
        fi
        lb_alive "$LB_PULSE_PID" || break
        sleep 0.1
    done
    lb_stop_pulse
    local why
    why="PulseAudio did not start: $(grep -v '^W:' "$dir/pulse.log" | tail -n 3 | tr '\n' ' ')"
    [ "${1:-}" = again ] && lb_fail "$why"
    lb_skip "$why"
}

# lb_stop_pulse: ends the private PulseAudio server (SIGTERM), as a user's
# server ends when it is killed or restarted.
lb_stop_pulse() {
    lb_stop_pid "$LB_PULSE_PID"
    LB_PULSE_PID=""
}

# lb_restart_pulse: starts the private PulseAudio server again after
# lb_stop_pulse, on the same socket and with the same sink, source and
# defaults; the earlier server's log is kept as pulse.log.1.
lb_restart_pulse() {
    [ -z "$LB_PULSE_PID" ] || lb_stop_pulse
    [ -f "$LB_TMP/pulse/pulse.log" ] && mv "$LB_TMP/pulse/pulse.log" "$LB_TMP/pulse/pulse.log.1"
    lb_start_pulse again
}

# lb_start_pipewire: a private PipeWire as a desktop runs it, its PulseAudio
# server (pipewire-pulse) answering on LB_PULSE_SOCKET, so lb_start_app pulse
# and lb_pulse_env talk to it: a session bus, pipewire and pipewire-pulse of
# their own (runtime, config, state and home directories under
# $LB_TMP/pulse), nothing of the machine's sound hardware. The session
# manager comes with lb_start_wireplumber. Skips when PipeWire is not
# installed or does not start; LB_PIPEWIRE_PIDS are stopped at the end.
lb_start_pipewire() {
    local tool
    for tool in pipewire pipewire-pulse wireplumber dbus-daemon pactl pacat; do
        command -v "$tool" >/dev/null 2>&1 || lb_skip "$tool is not installed"
    done
    local dir="$LB_TMP/pulse" i
    mkdir -p "$dir/run" "$dir/home" "$dir/state" "$dir/config/wireplumber/main.lua.d" \
        "$dir/config/wireplumber/bluetooth.lua.d" "$dir/data"
    chmod 700 "$dir/run"
    LB_PULSE_SOCKET="$dir/run/pulse/native"
    printf 'autospawn = no\n' >"$dir/client.conf"
    # Only the sinks and sources the test makes: no sound cards, cameras or
    # Bluetooth devices of the machine.
    printf 'alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n' \
        >"$dir/config/wireplumber/main.lua.d/51-no-devices.lua"
    printf 'bluez_monitor.enabled = false\n' >"$dir/config/wireplumber/bluetooth.lua.d/51-no-devices.lua"
    : >"$dir/bus"
    env -u DISPLAY dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$dir/bus" \
        >"$dir/dbus.log" 2>&1 &
    LB_PIPEWIRE_PIDS=$!
    for i in $(seq 1 100); do
        [ -s "$dir/bus" ] && break
        sleep 0.05
    done
    [ -s "$dir/bus" ] || lb_skip "the session bus did not start: $(tail -n 3 "$dir/dbus.log" | tr '\n' ' ')"
    LB_PIPEWIRE_ENV=(env -u DISPLAY -u PULSE_SERVER "DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$dir/bus")"
        "HOME=$dir/home" "XDG_RUNTIME_DIR=$dir/run" "XDG_CONFIG_HOME=$dir/config"
        "XDG_STATE_HOME=$dir/state" "XDG_DATA_HOME=$dir/data")
    "${LB_PIPEWIRE_ENV[@]}" pipewire >"$dir/pipewire.log" 2>&1 &
    LB_PIPEWIRE_PIDS="$LB_PIPEWIRE_PIDS $!"
    for i in $(seq 1 100); do
        [ -e "$dir/run/pipewire-0" ] && break
        sleep 0.05
    done
    "${LB_PIPEWIRE_ENV[@]}" pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
    LB_PIPEWIRE_PIDS="$LB_PIPEWIRE_PIDS $!"
    for i in $(seq 1 100); do
        lb_pulse_env pactl info 2>/dev/null | grep -q '^Server Name: .*PipeWire' && return 0
        sleep 0.1
    done
    lb_skip "PipeWire did not start: $(tail -n 3 "$dir/pipewire.log" "$dir/pipewire-pulse.log" | tr '\n' ' ')"
}

# lb_start_wireplumber: the session manager of lb_start_pipewire's server,
# then the null sink "loop" and the source "loopin" remapped from the sink's
# monitor, both defaults (so the program hears what plays on the sink).
lb_start_wireplumber() {
    local dir="$LB_TMP/pulse" i
    "${LB_PIPEWIRE_ENV[@]}" wireplumber >"$dir/wireplumber.log" 2>&1 &
    LB_PIPEWIRE_PIDS="$LB_PIPEWIRE_PIDS $!"
    lb_pulse_env pactl load-module module-null-sink sink_name=loop rate=44100 channels=2 \
        sink_properties=device.description=Loop >/dev/null || lb_fail "PipeWire: no null sink"
    lb_pulse_env pactl load-module module-remap-source master=loop.monitor source_name=loopin \
        source_properties=device.description=LoopIn >/dev/null || lb_fail "PipeWire: no remapped source"
    for i in $(seq 1 100); do
        lb_pulse_env pactl set-default-sink loop 2>/dev/null &&
            lb_pulse_env pactl set-default-source loopin 2>/dev/null &&
            [ "$(lb_pulse_env pactl get-default-sink 2>/dev/null)" = loop ] &&
            [ "$(lb_pulse_env pactl get-default-source 2>/dev/null)" = loopin ] && return 0
        sleep 0.1
    done
    lb_fail "PipeWire: loop and loopin did not become the defaults: $(tail -n 3 "$dir/wireplumber.log" | tr '\n' ' ')"
}

# lb_make_sine FILE HZ SECONDS: raw stereo s16le 44.1 kHz sine at -8.7 dBFS.
lb_make_sine() {
    timeout 120 python3 - "$@" <<'EOF'
import math, struct, sys
path, hz, secs = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
n = int(44100 * secs)
with open(path, "wb") as f:
    step = 2.0 * math.pi * hz / 44100.0
    chunk = bytearray()
    for i in range(n):
        s = int(12000 * math.sin(step * i))
        chunk += struct.pack("<hh", s, s)
        if len(chunk) >= 1 << 16:
            f.write(chunk)
            chunk = bytearray()
    f.write(chunk)
EOF
}

# lb_start_app pulse [ARGUMENT...] | disk INPUT_FILE: starts the program in
# $LB_TMP/work (its settings file lives there) with the chosen SDL audio
# driver; on PulseAudio with the arguments given (--device NAME).
lb_start_app() {
    local mode=$1
    case "$mode" in
    pulse)
        shift
        (
            cd "$LB_TMP/work" || exit 1
            exec env SDL_AUDIODRIVER=pulseaudio PULSE_SERVER="unix:$LB_PULSE_SOCKET" \
                PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" "$LB_PROGRAM" "$@"
        ) >"$LB_TMP/app.log" 2>&1 &
        ;;
    disk)
        (
            cd "$LB_TMP/work" || exit 1
            exec env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN="$2" SDL_DISKAUDIOFILE=/dev/null \
                "$LB_PROGRAM"
        ) >"$LB_TMP/app.log" 2>&1 &
        ;;
    *)
        lb_fail "lb_start_app: unknown audio mode '$mode'"
        ;;
    esac
    LB_APP_PID=$!
}

# lb_wait_window: waits (up to 20 s) for the window of class HOSTAPICLASS and
# its first drawn frame; sets LB_WIN.
lb_wait_window() {
    local i
    LB_WIN=""
    for i in $(seq 1 200); do
        LB_WIN=$(timeout 5 xdotool search --class '^HOSTAPICLASS$' 2>/dev/null | head -n 1)
        [ -n "$LB_WIN" ] && break
        lb_alive "$LB_APP_PID" || lb_fail "the program ended before its window appeared"
        sleep 0.1
    done
    [ -n "$LB_WIN" ] || lb_fail "no window of class HOSTAPICLASS appeared"
    lb_wait_state main 20 || lb_fail "the main screen was not drawn"
}

# lb_shot NAME: screenshot of the window as $LB_TMP/NAME.rgb (also kept as
# last.rgb); prints the path.
lb_shot() {
    local f="$LB_TMP/$1.rgb" i
    for i in 1 2 3 4 5; do
        if timeout 10 import -window "$LB_WIN" -depth 8 "rgb:$f" 2>/dev/null &&
            [ "$(stat -c %s "$f" 2>/dev/null)" = 230400 ]; then
            cp "$f" "$LB_TMP/last.rgb"
            echo "$f"
            return 0
        fi
        sleep 0.1
    done
    lb_fail "no screenshot of window $LB_WIN"
}

lb_tool() { timeout 60 python3 "$LB_TOOL" "$@"; }

# lb_wait_state main|menu|busy SECONDS: polls screenshots for that state.
lb_wait_state() {
    local want=$1 limit=$2 start=$SECONDS f
    while [ $((SECONDS - start)) -le "$limit" ]; do
        f=$(lb_shot state)
        [ "$(lb_tool state "$f")" = "$want" ] && return 0
        lb_alive "$LB_APP_PID" || lb_fail "the program ended"
        sleep 0.1
    done
    return 1
}

# lb_click X Y: moves the pointer to client pixel (X, Y), presses and
# releases the left button as a person would.
lb_click() {
    timeout 5 xdotool mousemove --window "$LB_WIN" "$1" "$2"
    sleep 0.05
    timeout 5 xdotool mousedown 1
    sleep 0.08
    timeout 5 xdotool mouseup 1
    sleep 0.05
}

# lb_key KEYSYM: one key press and release, sent to the focused window with
# the pointer resting on the analyser's title area.
lb_key() {
    timeout 5 xdotool mousemove --window "$LB_WIN" 120 12
    timeout 5 xdotool key "$1"
}

# Centres of the main buttons, in client pixels.
lb_button_xy() {
    case "$1" in
    Scale) echo "62 204" ;;
    Weighting) echo "177 204" ;;
    Averaging) echo "62 229" ;;
    Decay) echo "177 229" ;;
    Monitor) echo "62 254" ;;
    Gain) echo "177 254" ;;
    Trace) echo "62 279" ;;
    Pause) echo "177 279" ;;
    ToneDown) echo "20 304" ;;
    Tone) echo "120 304" ;;
    ToneUp) echo "220 304" ;;
    *) return 1 ;;
    esac
}

lb_menu_options() {
    case "$1" in
    Scale) echo "Linear,Log,Octave,1/3 Octave,1/6 Octave,Sample,Spectrograph,SPL" ;;
    Weighting) echo "None,A-Weighting,C-Weighting,U-Weighting,Noise Weighting" ;;
    Averaging) echo "None,2X,4X,8X,16X,32X,64X" ;;
    Decay) echo "None,Fast,Medium,Slow" ;;
    Monitor) echo "Mono,Left,Right,Stereo" ;;
    Gain) echo "+20dB,+10dB,+6dB,+3dB,0db,-3dB,-6dB,-10dB,-20dB" ;;
    Tone) echo "None,White Noise,Pink Noise,125Hz Sine,250Hz Sine,500Hz Sine,1KHz Sine,2KHz Sine,4KHz Sine,8KHz Sine,16KHz Sine" ;;
    *) return 1 ;;
    esac
}

# lb_menu_item_xy MENU ITEM: centre of the item in the open menu. Every menu
# has a title; items are 160 wide at x 40, 21 high at a pitch of 28 (19 and
# 25 above eight items), centred on the screen below the title band.
lb_menu_item_xy() {
    local options index=-1 count=0 item height pitch total top
    options=$(lb_menu_options "$1") || return 1
    local IFS=,
    for item in $options; do
        [ "$item" = "$2" ] && index=$count
        count=$((count + 1))
    done
    unset IFS
    [ "$index" -ge 0 ] || return 1
    if [ "$count" -gt 8 ]; then
        height=19 pitch=25
    else
        height=21 pitch=28
    fi
    total=$((count * pitch - (pitch - height)))
    top=$(((320 - total) / 2 + 10))
    echo "120 $((top + index * pitch + height / 2))"
}

# lb_choose MENU ITEM: opens the menu with its button, waits for it to show,
# clicks the item and waits for the main screen again.
lb_choose() {
    local bxy ixy
    bxy=$(lb_button_xy "$1") || lb_fail "no button for menu $1"
    ixy=$(lb_menu_item_xy "$1" "$2") || lb_fail "no item '$2' in menu $1"
    lb_log "choosing $1: $2"
    # shellcheck disable=SC2086
    lb_click $bxy
    lb_wait_state menu 10 || lb_fail "the $1 menu did not open"
    # The open menu as a user sees it, for the README.
    if [ -n "${KESTRELAN_BINARY_DIR:-}" ] && [ -d "$KESTRELAN_BINARY_DIR" ]; then
        mkdir -p "$KESTRELAN_BINARY_DIR/screenshots"
        timeout 10 import -window "$LB_WIN" \
            "$KESTRELAN_BINARY_DIR/screenshots/e2e_menu_$(echo "$1" | tr 'A-Z' 'a-z').png" \
            2>/dev/null || true
    fi
    # shellcheck disable=SC2086
    lb_click $ixy
    lb_wait_state main 10 || lb_fail "the $1 menu did not close after picking '$2'"
}

# lb_press BUTTON: one click on a main button (Trace, Pause, ToneUp, ...).
lb_press() {
    local bxy
    bxy=$(lb_button_xy "$1") || lb_fail "no button $1"
    # shellcheck disable=SC2086
    lb_click $bxy
}

# lb_wait_tallest VIEW INDEX MARGIN SECONDS: polls until band INDEX is the
# tallest by at least MARGIN dB. Prints the last reading ("index centre level
# margin").
lb_wait_tallest() {
    local view=$1 want=$2 margin=$3 limit=$4 start=$SECONDS f r
    while :; do
        f=$(lb_shot tallest)
        r=$(lb_tool tallest "$f" "$view")
        set -- $r
        if [ "$1" = "$want" ] && [ "$4" -ge "$margin" ]; then
            echo "$r"
            return 0
        fi
        [ $((SECONDS - start)) -ge "$limit" ] && break
        sleep 0.2
    done
    echo "$r"
    return 1
}

# lb_stop_app: SIGTERM, waits up to 15 s; sets LB_EXIT to the exit code (or
# "hung" when it had to be killed). Call it directly, not in $(...): only
# this shell can reap its child.
lb_stop_app() {
    local i
    LB_EXIT=0
    kill -TERM "$LB_APP_PID" 2>/dev/null
    for i in $(seq 1 150); do
        lb_alive "$LB_APP_PID" || break
        sleep 0.1
    done
    if lb_alive "$LB_APP_PID"; then
        kill -KILL "$LB_APP_PID" 2>/dev/null
        wait "$LB_APP_PID" 2>/dev/null
        LB_APP_PID=""
        LB_EXIT=hung
        return 0
    fi
    wait "$LB_APP_PID" || LB_EXIT=$?
    LB_APP_PID=""
}

# lb_settings: RTA.DAT of the working directory as
# "calibration rate fft weighting scale decay gain averaging trace".
lb_settings() {
    timeout 30 python3 - "$LB_TMP/work/RTA.DAT" <<'EOF'
import struct, sys
try:
    data = open(sys.argv[1], "rb").read()
except OSError:
    print("missing")
    sys.exit(0)
if len(data) != 36:
    print("size %d" % len(data))
    sys.exit(0)
v = struct.unpack("<fiiiiifii", data)
print("%g %d %d %d %d %d %g %d %d" % v)
EOF
}

# lb_end_with_scale CODE NAME: SIGTERM, which must end the program with exit
# code 0 and leave RTA.DAT holding the scale CODE (NAME says which).
lb_end_with_scale() {
    local settings
    lb_stop_app
    [ "$LB_EXIT" = 0 ] || lb_fail "exit code $LB_EXIT after SIGTERM"
    settings=$(lb_settings)
    [ "$(echo "$settings" | cut -d' ' -f5)" = "$1" ] ||
        lb_fail "RTA.DAT holds '$settings', expected the $2 scale"
    lb_log "RTA.DAT after SIGTERM: $settings"
}

# lb_unload_module MODULE WHAT: unloads the sound server's MODULE (its first
# instance) under the running program, which must outlive it; WHAT names
# what goes with it in the messages.
lb_unload_module() {
    local module
    module=$(lb_pulse_env pactl list short modules | awk -v m="$1" '$2 == m { print $1; exit }')
    [ -n "$module" ] || lb_fail "no $1 module to unload"
    lb_pulse_env pactl unload-module "$module" || lb_fail "could not unload the $2"
    sleep 1
    lb_alive "$LB_APP_PID" || lb_fail "the program ended when the $2 went away"
}

# lb_rss PID / lb_hwm PID: VmRSS and VmHWM of a process, in kB.
. "$LB_DIR/boxes.sh"
# lb_wait_box TITLE: the id of the program's shown message box titled TITLE,
# waiting up to 30 s for it (and no longer than the program runs).
lb_wait_box() { wait_box "$1" "$LB_APP_PID"; }

# lb_wait_log TEXT SECONDS: waits for a line of the program's output that
# holds TEXT; 1 once SECONDS have passed without one, and a failure when the
# program ends meanwhile.
lb_wait_log() {
    local start=$SECONDS
    until grep -q -F -e "$1" "$LB_TMP/app.log"; do
        lb_alive "$LB_APP_PID" || lb_fail "the program ended"
        [ $((SECONDS - start)) -ge "$2" ] && return 1
        sleep 0.2
    done
}
lb_rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null; }
lb_hwm() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status" 2>/dev/null; }

# lb_cpu_ticks PID: user + system time of a process (all its threads), in
# clock ticks.
lb_cpu_ticks() {
    awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null
}
