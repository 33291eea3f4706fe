# Shared helpers of the end-to-end tests: a private Xvfb display, a disk
# audio device fed with a generated sine, the analyser started in a temporary
# working directory, and clean-up of everything they started (by pid).
# Sourced by tests/e2e/test_*.sh; $1 of those scripts is the program.

set -u
# The program starts at zoom 1 whatever the desktop running the tests says.
unset KESTRELAN_ZOOM GDK_SCALE

E2E_SKIP=77
E2E_TMP=""
E2E_XVFB_PID=""
E2E_APP_PID=""
E2E_EXTRA_PIDS=""

e2e_log() { echo "[$(basename "$0")] $*"; }
e2e_fail() {
    e2e_log "FAIL: $*"
    exit 1
}

e2e_cleanup() {
    local pid
    for pid in $E2E_APP_PID $E2E_EXTRA_PIDS $E2E_XVFB_PID; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    if [ -n "$E2E_TMP" ] && [ -d "$E2E_TMP" ]; then
        rm -rf "$E2E_TMP"
    fi
}
trap e2e_cleanup EXIT

# e2e_require TOOL...: skips the test (exit 77) when a tool is missing.
e2e_require() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            e2e_log "skipped: $tool is not installed"
            exit $E2E_SKIP
        fi
    done
}

e2e_setup() {
    E2E_PROGRAM=$(readlink -f "$1")
    [ -x "$E2E_PROGRAM" ] || e2e_fail "program $1 not found"
    e2e_require Xvfb xdotool xwininfo perl
    E2E_TMP=$(mktemp -d /tmp/kestrelan-e2e-XXXXXX)
    e2e_start_xvfb
}

# Starts Xvfb on a display number that the server picks itself (it writes
# the number to a file descriptor), so tests running at once never collide.
# -noreset: without it the server resets whenever its last client leaves (the
# probe below, a finished xdotool) and refuses connections for a moment.
# E2E_SCREEN is its screen (default 1024x768x24). With E2E_XVFB_AS set (a
# user id, the tests running as root) the server runs as that user.
E2E_SCREEN=${E2E_SCREEN:-1024x768x24}
E2E_XVFB_AS=${E2E_XVFB_AS:-}
e2e_start_xvfb() {
    local file="$E2E_TMP/display" as=()
    : >"$file"
    [ -n "$E2E_XVFB_AS" ] && as=(setpriv "--reuid=$E2E_XVFB_AS" "--regid=$E2E_XVFB_AS" --clear-groups)
    "${as[@]}" Xvfb -displayfd 3 -screen 0 "$E2E_SCREEN" -nolisten tcp -noreset 3>"$file" >"$E2E_TMP/xvfb.log" 2>&1 &
    E2E_XVFB_PID=$!
    local i n
    for i in $(seq 1 200); do
        n=$(tr -dc '0-9' <"$file")
        if [ -n "$n" ] && xdpyinfo_ok ":$n"; then
            export DISPLAY=":$n"
            return 0
        fi
        kill -0 "$E2E_XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
    e2e_fail "could not start Xvfb: $(cat "$E2E_TMP/xvfb.log")"
}

xdpyinfo_ok() { DISPLAY="$1" xwininfo -root >/dev/null 2>&1; }

# A raw stereo 16-bit little-endian 44.1 kHz sine: e2e_make_sine FILE HZ SECONDS
e2e_make_sine() {
    perl -e '
        my ($hz, $secs) = @ARGV;
        my $n = int(44100 * $secs);
        my $pi2 = 6.283185307179586;
        binmode STDOUT;
        for my $i (0 .. $n - 1) {
            my $s = int(12000 * sin($pi2 * $hz * $i / 44100));
            print pack("s<s<", $s, $s);
        }' "$2" "$3" >"$1"
}

# Starts the program in the temporary directory with disk audio, reading
# E2E_AUDIO_IN (a generated 1 kHz sine unless a test names another file);
# the arguments are the program's.
E2E_AUDIO_IN=""
e2e_start_app() {
    if [ -z "$E2E_AUDIO_IN" ]; then
        E2E_AUDIO_IN="$E2E_TMP/in.raw"
        e2e_make_sine "$E2E_AUDIO_IN" 1000 20
    fi
    (
        cd "$E2E_TMP" || exit 1
        SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN="$E2E_AUDIO_IN" \
            SDL_DISKAUDIOFILE="$E2E_TMP/out.raw" exec "$E2E_PROGRAM" "$@"
    ) >"$E2E_TMP/app.log" 2>&1 &
    E2E_APP_PID=$!
}

# Waits for the analyser's window, up to E2E_WINDOW_WAIT seconds (30: the
# whole suite runs at once, so a start can take long); prints its id.
E2E_WINDOW_WAIT=30
e2e_wait_window() {
    local id deadline=$((SECONDS + E2E_WINDOW_WAIT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        id=$(xdotool search --name '^Kestrelan \(v1\.0\)$' 2>/dev/null | head -n 1)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        kill -0 "$E2E_APP_PID" 2>/dev/null || break
        sleep 0.05
    done
    return 1
}

# Waits until window $1 is mapped (shown), up to E2E_WINDOW_WAIT seconds.
e2e_wait_mapped() {
    local deadline=$((SECONDS + E2E_WINDOW_WAIT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
        sleep 0.05
    done
    return 1
}

# Prints how many pixels of the 8-bit RGB picture in file $1 are not black.
e2e_lit_pixels() {
    perl -e 'binmode STDIN; local $/; my $d = <STDIN>; my $n = 0;
             for (my $i = 0; $i + 2 < length $d; $i += 3) {
                 $n++ if substr($d, $i, 3) ne "\0\0\0" }
             print "$n\n"' <"$1"
}

# Waits until window $1 shows the analyser drawn over the black screen
# (more than 20000 pixels lit, within 20 s however loaded the machine);
# prints how many pixels are lit, and fails (status 1) when too few are.
e2e_wait_lit() {
    local lit=0 deadline=$((SECONDS + 20))
    while [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.5
        import -window "$1" -depth 8 "rgb:$E2E_TMP/shot.rgb" 2>/dev/null || continue
        lit=$(e2e_lit_pixels "$E2E_TMP/shot.rgb")
        [ "$lit" -gt 20000 ] && break
    done
    echo "$lit"
    [ "$lit" -gt 20000 ]
}

. "$(dirname "${BASH_SOURCE[0]}")/boxes.sh"
# Prints the id of the shown message box titled $1, waiting up to 30 s for
# it (and no longer than the program runs).
e2e_wait_box() { wait_box "$1" "$E2E_APP_PID"; }

# Sends SIGTERM and waits for the exit; sets E2E_EXIT_CODE. (Not to be run
# in a command substitution: only this shell can wait for its child.)
E2E_EXIT_CODE=""
e2e_stop_app() {
    kill -TERM "$E2E_APP_PID" 2>/dev/null
    E2E_EXIT_CODE=0
    wait "$E2E_APP_PID" || E2E_EXIT_CODE=$?
    E2E_APP_PID=""
}

# Prints the 36 bytes of RTA.DAT as hex, space-separated.
e2e_settings_hex() {
    perl -e 'binmode STDIN; local $/; my $d = <STDIN>; print join(" ", map { sprintf "%02x", $_ } unpack("C*", $d)), "\n";' \
        <"$E2E_TMP/RTA.DAT"
}

E2E_DEFAULT_HEX="00 00 c8 42 44 ac 00 00 00 20 00 00 00 00 00 00 00 00 00 00 14 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00"
