#!/usr/bin/env bash
# How the program starts in each environment a user meets, one row each: the
# row's name, the exit status, and what the user sees. Every row runs the
# real binary; rows that need a window run on a private Xvfb display, the
# device rows on a private PulseAudio server whose default source is a
# silent input, while the tone the program plays comes back on "loopin".
# A settings file with non-default bytes lies in the working directory
# before every row; the rows that end at start must leave it as it was.
. "$(dirname "$0")/loopback_lib.sh"
lb_init "${1:?usage: $0 PROGRAM}"

ROWS=(
    "help|0|the usage on stdout, nothing on stderr, no window"
    "version|0|'kestrelan 1.0' on stdout"
    "unknown_option|2|'kestrelan: unknown option' and the hint to --help on stderr, no window"
    "no_display|1|one line on stderr: 'kestrelan: cannot open display: DISPLAY is not set'; settings untouched"
    "dead_display|1|one line on stderr: 'kestrelan: cannot open display :N'; settings untouched"
    "no_capture|0|the window, and the message 'Unable to start WAVEIN thread'; settings written on close"
    "no_opener|0|F1 shows 'No program to open the help was found' naming the help page's path"
    "desktop_entry|0|the entry's Exec starts the window of class StartupWMClass; RTA.DAT in \$XDG_CONFIG_HOME/kestrelan (0700), none in the working directory"
    "list_devices_sdl|0|through SDL's disk driver, its one capture device on stdout"
    "list_devices_none|1|no sound server and no other device: nothing on stdout, one line on stderr naming the server's address and SDL's driver"
    "meter_none|1|the same for --meter: nothing on stdout, the same line on stderr"
    "no_device_window|0|no sound server and no other device: the box says what was tried and what to do; nothing of ALSA's own on stderr"
    "list_devices|0|the PulseAudio sources on stdout, one a line, the default (otherin) first"
    "bad_device|1|'kestrelan: no capture device named ...' and the devices on stderr, no window; settings untouched"
    "good_device|0|with the default source silent, --device loopin shows the 1 kHz tone in the 1K band"
)

WORK="$LB_TMP/work"
SETTINGS_HEX="00 00 d2 42 44 ac 00 00 00 20 00 00 01 00 00 00 02 00 00 00 0a 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00"
EXIT=""

hex_of() { od -An -v -tx1 "$1" 2>/dev/null | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }

put_settings() {
    rm -f "$WORK/RTA.DAT"
    printf '%b' "$(echo "$SETTINGS_HEX" | sed 's/\([0-9a-f][0-9a-f]\) */\\x\1/g')" >"$WORK/RTA.DAT"
    [ "$(hex_of "$WORK/RTA.DAT")" = "$SETTINGS_HEX" ] || lb_fail "could not write the settings file"
}
settings_untouched() {
    [ "$(hex_of "$WORK/RTA.DAT")" = "$SETTINGS_HEX" ] ||
        lb_fail "$ROW: the settings file changed: $(hex_of "$WORK/RTA.DAT")"
}

# split_args ENV... -- ARGS...: the words before "--" in ENVS (env's
# arguments), those after it in ARGS (the program's).
split_args() {
    ENVS=()
    while [ "$1" != "--" ]; do
        ENVS+=("$1")
        shift
    done
    shift
    ARGS=("$@")
}

# run_to_end ENV... -- ARGS...: runs the program in $WORK to its end (30 s at
# most); stdout and stderr in $LB_TMP/out and $LB_TMP/err; sets EXIT.
run_to_end() {
    split_args "$@"
    EXIT=0
    (cd "$WORK" && timeout 30 env "${ENVS[@]}" "$LB_PROGRAM" "${ARGS[@]}") >"$LB_TMP/out" 2>"$LB_TMP/err" ||
        EXIT=$?
    [ "$EXIT" != 124 ] || lb_fail "$ROW: still running after 30 s"
}

# start_app ENV... -- ARGS...: starts the program in $WORK in the background.
start_app() {
    split_args "$@"
    (cd "$WORK" && exec env "${ENVS[@]}" "$LB_PROGRAM" "${ARGS[@]}") >"$LB_TMP/app.log" 2>&1 &
    LB_APP_PID=$!
}

no_window() {
    ! timeout 5 xdotool search --class '^HOSTAPICLASS$' >/dev/null 2>&1 ||
        lb_fail "$ROW: a window appeared"
}

# see_message CAPTION TEXT: the message is shown in a window titled CAPTION,
# or, where no window can show it, written on stderr; a shown one is
# dismissed with its OK button.
see_message() {
    local caption=$1 text=$2 box="" deadline=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$deadline" ]; do
        grep -qF "$text" "$LB_TMP/app.log" && return 0
        box=$(xwininfo -root -tree 2>/dev/null | awk -v c="\"$caption\"" 'index($0, c) {print $1}' |
            head -n 1)
        [ -n "$box" ] && break
        lb_alive "$LB_APP_PID" || lb_fail "$ROW: the program ended"
        sleep 0.1
    done
    [ -n "$box" ] || lb_fail "$ROW: no message '$text' (no window '$caption', nothing on stderr)"
    lb_log "$ROW: a window '$caption' shows the message"
    click_box_ok "$box"
    deadline=$((SECONDS + 10))
    while [ "$SECONDS" -lt "$deadline" ] && xwininfo -id "$box" >/dev/null 2>&1 &&
        xwininfo -id "$box" | grep -q IsViewable; do
        timeout 5 xdotool key --window "$box" Return 2>/dev/null
        sleep 0.2
    done
}

# A display number that no server has.
dead_display() {
    local n
    for n in $(seq 990 999); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || {
            echo ":$n"
            return 0
        }
    done
    echo ":999"
}

row_help() {
    run_to_end -- --help
    head -n 1 "$LB_TMP/out" | grep -q '^Usage: kestrelan \[OPTION\]\.\.\.$' || lb_fail "help: $(cat "$LB_TMP/out")"
    grep -q -- '--list-devices' "$LB_TMP/out" || lb_fail "help: no --list-devices in the usage"
    [ ! -s "$LB_TMP/err" ] || lb_fail "help: stderr: $(cat "$LB_TMP/err")"
}

row_version() {
    run_to_end -- --version
    [ "$(cat "$LB_TMP/out")" = "kestrelan 1.0" ] || lb_fail "version: '$(cat "$LB_TMP/out")'"
}

row_unknown_option() {
    run_to_end -- --frobnicate
    [ "$(head -n 1 "$LB_TMP/err")" = "kestrelan: unknown option '--frobnicate'" ] ||
        lb_fail "unknown_option: $(head -n 1 "$LB_TMP/err")"
    [ "$(sed -n 2p "$LB_TMP/err")" = "Try 'kestrelan --help' for more information." ] &&
        [ "$(wc -l <"$LB_TMP/err")" = 2 ] || lb_fail "unknown_option: stderr: $(cat "$LB_TMP/err")"
    [ ! -s "$LB_TMP/out" ] || lb_fail "unknown_option: stdout: $(cat "$LB_TMP/out")"
    settings_untouched
}

row_no_display() {
    local start=$SECONDS
    run_to_end -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy --
    [ "$(cat "$LB_TMP/err")" = "kestrelan: cannot open display: DISPLAY is not set" ] ||
        lb_fail "no_display: stderr: $(cat "$LB_TMP/err")"
    lb_log "no_display: ended after $((SECONDS - start)) s"
    settings_untouched
}

row_dead_display() {
    local display
    display=$(dead_display)
    run_to_end -u WAYLAND_DISPLAY DISPLAY="$display" SDL_AUDIODRIVER=dummy --
    [ "$(cat "$LB_TMP/err")" = "kestrelan: cannot open display $display" ] ||
        lb_fail "dead_display: stderr: $(cat "$LB_TMP/err")"
    settings_untouched
}

row_no_capture() {
    start_app SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN="$LB_TMP/missing/in.raw" \
        SDL_DISKAUDIOFILE=/dev/null --
    see_message Debug "Unable to start WAVEIN thread"
    lb_alive "$LB_APP_PID" || lb_fail "no_capture: the program ended"
    timeout 5 xdotool search --class '^HOSTAPICLASS$' >/dev/null || lb_fail "no_capture: no window"
    lb_stop_app
    EXIT=$LB_EXIT
    [ "$(hex_of "$WORK/RTA.DAT")" = "$SETTINGS_HEX" ] || lb_fail "no_capture: settings $(hex_of "$WORK/RTA.DAT")"
}

row_no_opener() {
    local empty="$LB_TMP/empty-bin" page
    mkdir -p "$empty"
    page=$(readlink -f "$(dirname "$LB_PROGRAM")/KESTRELAN.html")
    [ -f "$page" ] || lb_fail "no_opener: no help page beside the program"
    start_app PATH="$empty" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN="$LB_TMP/sine.raw" \
        SDL_DISKAUDIOFILE=/dev/null --
    lb_wait_window
    lb_key F1
    see_message Help "No program to open the help was found (xdg-open or gio). The help is in $page"
    lb_stop_app
    EXIT=$LB_EXIT
}

row_desktop_entry() {
    local entry="$KESTRELAN_SOURCE_DIR/resources/kestrelan.desktop" exec_line class home config
    [ -f "$entry" ] || lb_fail "desktop_entry: no $entry"
    exec_line=$(sed -n 's/^Exec=//p' "$entry")
    class=$(sed -n 's/^StartupWMClass=//p' "$entry")
    [ -n "$exec_line" ] && [ -n "$class" ] || lb_fail "desktop_entry: Exec '$exec_line', class '$class'"
    home="$LB_TMP/home"
    config="$home/config"
    mkdir -p "$home"
    # As a desktop runs it: the program from PATH, the home folder as the
    # working directory, the entry's arguments split on spaces.
    # shellcheck disable=SC2086
    set -- $exec_line
    [ "$1" = kestrelan ] || lb_fail "desktop_entry: Exec starts '$1'"
    shift
    mkdir -p "$LB_TMP/bin"
    ln -sf "$LB_PROGRAM" "$LB_TMP/bin/kestrelan"
    (cd "$home" && exec env PATH="$LB_TMP/bin:$PATH" HOME="$home" XDG_CONFIG_HOME="$config" \
        SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN="$LB_TMP/sine.raw" SDL_DISKAUDIOFILE=/dev/null \
        kestrelan "$@") >"$LB_TMP/app.log" 2>&1 &
    LB_APP_PID=$!
    lb_wait_window
    timeout 5 xprop -id "$LB_WIN" WM_CLASS | grep -q "\"$class\"" ||
        lb_fail "desktop_entry: WM_CLASS $(xprop -id "$LB_WIN" WM_CLASS) lacks '$class'"
    lb_stop_app
    EXIT=$LB_EXIT
    [ "$(hex_of "$config/kestrelan/RTA.DAT" | wc -w)" = 36 ] ||
        lb_fail "desktop_entry: no settings file in $config/kestrelan: $(ls -la "$config" 2>&1)"
    [ "$(stat -c %a "$config/kestrelan")" = 700 ] ||
        lb_fail "desktop_entry: $config/kestrelan has mode $(stat -c %a "$config/kestrelan")"
    [ ! -e "$home/RTA.DAT" ] || lb_fail "desktop_entry: RTA.DAT written in the working directory"
    settings_untouched
}

row_list_devices_sdl() {
    run_to_end SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN="$LB_TMP/sine.raw" SDL_DISKAUDIOFILE=/dev/null \
        -- --list-devices
    [ "$(wc -l <"$LB_TMP/out")" = 1 ] && [ -n "$(cat "$LB_TMP/out")" ] ||
        lb_fail "list_devices_sdl: stdout: $(cat "$LB_TMP/out")"
    lb_log "list_devices_sdl: $(cat "$LB_TMP/out")"
}

# nowhere_run / nowhere_start: the program where no sound server answers
# (PULSE_SERVER and PIPEWIRE_REMOTE name a socket that is not there) and ALSA
# knows no device (an empty configuration), SDL choosing its driver itself.
NOWHERE=()
nowhere_env() {
    : >"$LB_TMP/empty-alsa.conf"
    NOWHERE=(-u SDL_AUDIODRIVER PULSE_SERVER="unix:$LB_TMP/no-server" PIPEWIRE_REMOTE="$LB_TMP/no-server"
        ALSA_CONFIG_PATH="$LB_TMP/empty-alsa.conf")
}

# no_device_said ARGS...: with no sound server and no other device, the
# program's one line names what was tried; nothing reaches stdout.
no_device_said() {
    local want="kestrelan: no capture device records 44100 Hz stereo 16-bit: no sound server answers at unix:$LB_TMP/no-server, and SDL's audio driver "
    nowhere_env
    run_to_end "${NOWHERE[@]}" -- "$@"
    [ ! -s "$LB_TMP/out" ] || lb_fail "$ROW: stdout: $(cat "$LB_TMP/out")"
    [ "$(wc -l <"$LB_TMP/err")" = 1 ] && [ "$(head -c ${#want} "$LB_TMP/err")" = "$want" ] &&
        grep -q ' offers none$' "$LB_TMP/err" || lb_fail "$ROW: stderr: $(cat "$LB_TMP/err")"
    lb_log "$ROW: $(cat "$LB_TMP/err")"
}
row_list_devices_none() { no_device_said --list-devices; }
row_meter_none() { no_device_said --meter; }

row_no_device_window() {
    nowhere_env
    start_app "${NOWHERE[@]}" --
    see_message Debug "Unable to start WAVEIN thread: no capture device could be opened (no sound server answers at unix:$LB_TMP/no-server, and SDL's audio driver "
    lb_alive "$LB_APP_PID" || lb_fail "no_device_window: the program ended"
    sleep 1  # the sound engine's output has been tried meanwhile
    lb_stop_app
    EXIT=$LB_EXIT
    grep -q "then start Kestrelan again\.$" "$LB_TMP/app.log" || lb_fail "no_device_window: $(cat "$LB_TMP/app.log")"
    ! grep -q '^ALSA lib' "$LB_TMP/app.log" || lb_fail "no_device_window: ALSA's own lines: $(cat "$LB_TMP/app.log")"
    [ "$(wc -l <"$LB_TMP/app.log")" = 1 ] || lb_fail "no_device_window: stderr: $(cat "$LB_TMP/app.log")"
}

pulse_run() {
    run_to_end SDL_AUDIODRIVER=pulseaudio PULSE_SERVER="unix:$LB_PULSE_SOCKET" \
        PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" -- "$@"
}

row_list_devices() {
    pulse_run --list-devices
    [ "$(head -n 1 "$LB_TMP/out")" = otherin ] || lb_fail "list_devices: $(cat "$LB_TMP/out")"
    grep -qx loopin "$LB_TMP/out" || lb_fail "list_devices: no loopin in $(cat "$LB_TMP/out")"
    grep -qx loop.monitor "$LB_TMP/out" || lb_fail "list_devices: no monitor in $(cat "$LB_TMP/out")"
}

row_bad_device() {
    pulse_run --device no-such-source
    [ "$(head -n 1 "$LB_TMP/err")" = "kestrelan: no capture device named 'no-such-source'; the devices are:" ] ||
        lb_fail "bad_device: stderr: $(cat "$LB_TMP/err")"
    grep -qx '  loopin' "$LB_TMP/err" || lb_fail "bad_device: loopin not listed: $(cat "$LB_TMP/err")"
    no_window
    settings_untouched
}

row_good_device() {
    local r
    start_app SDL_AUDIODRIVER=pulseaudio PULSE_SERVER="unix:$LB_PULSE_SOCKET" \
        PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" -- --device loopin
    lb_wait_window
    lb_choose Tone "1KHz Sine"
    lb_choose Scale "Octave"
    r=$(lb_wait_tallest oct 6 20 15) || lb_fail "good_device: tallest band (index centre level margin) $r"
    lb_log "good_device: tallest band $r"
    lb_stop_app
    EXIT=$LB_EXIT
}

lb_start_xvfb
lb_make_sine "$LB_TMP/sine.raw" 1000 60
pulse_ready=0
for row in "${ROWS[@]}"; do
    IFS='|' read -r ROW want sees <<<"$row"
    case "$ROW" in
    list_devices | bad_device | good_device)
        if [ "$pulse_ready" = 0 ]; then
            lb_start_pulse
            # A second, silent input made the default: the program must not
            # hear the tone there unless told to record from loopin.
            lb_pulse_env pactl load-module module-null-sink sink_name=other rate=44100 channels=2 >/dev/null ||
                lb_fail "could not add the sink 'other'"
            lb_pulse_env pactl load-module module-remap-source master=other.monitor source_name=otherin >/dev/null ||
                lb_fail "could not add the source 'otherin'"
            lb_pulse_env pactl set-default-source otherin || lb_fail "could not make otherin the default"
            pulse_ready=1
        fi
        ;;
    esac
    put_settings
    "row_$ROW"
    [ "$EXIT" = "$want" ] ||
        lb_fail "$ROW: exit status $EXIT, not $want ($sees); stderr: $(cat "$LB_TMP/err" "$LB_TMP/app.log" 2>/dev/null | head -n 5)"
    lb_log "$ROW: exit $EXIT; $sees"
    rm -f "$LB_TMP/out" "$LB_TMP/err" "$LB_TMP/app.log"
done
lb_log "passed"
