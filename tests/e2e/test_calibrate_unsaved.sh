#!/usr/bin/env bash
# kestrelan --calibrate whose settings cannot be saved: the settings file
# lies in a folder nobody can write, root included (/proc). The calibrator
# is a 1 kHz sine that SDL's disk driver plays into the capture device, so no
# sound server is needed. The tone is measured, but the value cannot be
# kept: one line on stderr saying so, nothing on stdout, exit status 1.
set -u
PROGRAM=$(readlink -f "${1:?usage: $0 PROGRAM}")
NAME=$(basename "$0" .sh)
log() { echo "[$NAME] $*" >&2; }
command -v python3 >/dev/null || {
    log "SKIPPED: python3 is not installed"
    exit 77
}
TMP=$(mktemp -d /tmp/kestrelan-calibrate-XXXXXX)
trap 'rm -rf "$TMP"' EXIT
# 20 s of a 1 kHz sine of amplitude 12000 / 32767, 44100 Hz stereo 16-bit.
python3 - "$TMP/tone.raw" <<'PY'
import math, struct, sys
frames = [int(12000 * math.sin(2 * math.pi * 1000 * i / 44100)) for i in range(44100)]
second = b"".join(struct.pack("<hh", s, s) for s in frames)
open(sys.argv[1], "wb").write(second * 20)
PY
SETTINGS=/proc/RTA.DAT
rc=0
(cd "$TMP" && env -u DISPLAY SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN="$TMP/tone.raw" \
    SDL_DISKAUDIOFILE=/dev/null timeout 60 "$PROGRAM" --calibrate --settings "$SETTINGS") \
    >"$TMP/out" 2>"$TMP/err" || rc=$?
fail() {
    log "FAIL: $*"
    sed 's/^/    /' "$TMP/err" >&2
    exit 1
}
[ "$rc" = 1 ] || fail "exit status $rc, not 1"
[ ! -s "$TMP/out" ] || fail "stdout: $(cat "$TMP/out")"
grep -q "^kestrelan: the settings were not saved to $SETTINGS: " "$TMP/err" || fail "stderr does not say the settings were not saved"
[ "$(grep -c '^kestrelan:' "$TMP/err")" = 1 ] || fail "more than one line of the program's own"
log "exit 1, $(grep '^kestrelan:' "$TMP/err")"
log "passed"
