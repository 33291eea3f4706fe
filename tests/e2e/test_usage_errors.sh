#!/usr/bin/env bash
# A wrong command line, in every room of the program, as Linux tools say
# one: exactly two lines on stderr, the first naming the mistake, the
# second "Try 'kestrelan --help' for more information.", nothing on stdout,
# exit status 2, and nothing asked of a display or a sound server (neither
# is there: DISPLAY and PULSE_SERVER point nowhere). Each row: the room, the
# arguments (separated by spaces) and the whole first line.
set -u
PROGRAM=$(readlink -f "${1:?usage: $0 PROGRAM}")
NAME=$(basename "$0" .sh)
TMP=$(mktemp -d /tmp/kestrelan-usage-XXXXXX)
trap 'rm -rf "$TMP"' EXIT
log() { echo "[$NAME] $*" >&2; }
failures=0

HINT="Try 'kestrelan --help' for more information."
ROWS=(
    "window|--frobnicate|kestrelan: unknown option '--frobnicate'"
    "window|--scael linear|kestrelan: unknown option '--scael'; did you mean '--scale'?"
    "window|--zoom 9|kestrelan: invalid value '9' for option '--zoom'"
    "window|--settings|kestrelan: option '--settings' needs a value (FILE)"
    "window|stray.wav|kestrelan: unexpected argument 'stray.wav'"
    "window|--png out.png|kestrelan: option '--png' goes with --analyse"
    "list-devices|--list-devices --devic x|kestrelan: unknown option '--devic'; did you mean '--device'?"
    "analyse|--analyse in.wav --scale wide|kestrelan: --scale: unknown value 'wide' (one of linear|log|octave|third|sixth|sample|spectrograph|spl)"
    "analyse|--analyse in.wav --sacle log|kestrelan: --sacle: unknown option; did you mean '--scale'?"
    "analyse|--analyse in.wav --from 2 --to 1|kestrelan: --to: the end lies before --from"
    "analyse|--analyse|kestrelan: --analyse: a value must follow"
    "meter|--meter --weighting u|kestrelan: invalid value 'u' for option '--weighting'"
    "meter|--meter --intervall 5|kestrelan: unknown option '--intervall'; did you mean '--interval'?"
    "meter|--meter --zoom 2|kestrelan: option '--zoom' goes with the window"
    "calibrate|--calibrate 20|kestrelan: invalid value '20' for option '--calibrate'"
    "calibrate|--calibrate --mic|kestrelan: option '--mic' needs a value (FILE)"
)

cd "$TMP" || exit 1
for row in "${ROWS[@]}"; do
    room=${row%%|*}
    rest=${row#*|}
    args=${rest%%|*}
    want=${rest#*|}
    rc=0
    # shellcheck disable=SC2086
    env DISPLAY=:9999 PULSE_SERVER=unix:/nonexistent SDL_AUDIODRIVER=dummy \
        timeout 20 "$PROGRAM" $args >"$TMP/out" 2>"$TMP/err" || rc=$?
    problem=""
    [ "$rc" = 2 ] || problem="exit status $rc"
    [ "$(sed -n 1p "$TMP/err")" = "$want" ] || problem="$problem; first line '$(sed -n 1p "$TMP/err")'"
    [ "$(sed -n 2p "$TMP/err")" = "$HINT" ] || problem="$problem; no hint to --help"
    [ "$(wc -l <"$TMP/err")" = 2 ] || problem="$problem; $(wc -l <"$TMP/err") lines on stderr"
    [ ! -s "$TMP/out" ] || problem="$problem; stdout: $(head -c 200 "$TMP/out")"
    if [ -n "$problem" ]; then
        log "FAIL [$room: $args]: ${problem#; }"
        sed 's/^/    /' "$TMP/err" >&2
        failures=$((failures + 1))
    else
        log "$room: $args: exit 2, '$want'"
    fi
done
[ "$failures" = 0 ] || {
    log "FAIL: $failures rows"
    exit 1
}
log "passed"
