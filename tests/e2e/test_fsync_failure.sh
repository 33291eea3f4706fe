#!/usr/bin/env bash
# An output whose data cannot be made durable does not replace its target:
# a small LD_PRELOAD shim, built here, makes every fsync fail with EIO (as a
# failing disk does). Each row names what is written over an older file:
#
#   csv        --analyse in.wav --csv out.csv (a written output)
#   settings   --calibrate into RTA.DAT (the settings file; the calibrator is
#              a 1 kHz sine that SDL's disk driver plays into the capture)
#
# Each must exit 1 with one line of its own on stderr naming the cause
# (Input/output error), leave the old file as it was, and leave no other
# file behind. Skips (77) without a C compiler or python3.
set -u
PROGRAM=$(readlink -f "${1:?usage: $0 PROGRAM}")
NAME=$(basename "$0" .sh)
log() { echo "[$NAME] $*" >&2; }
CC=${CC:-cc}
for tool in "$CC" python3; do
    command -v "$tool" >/dev/null || {
        log "SKIPPED: $tool is not installed"
        exit 77
    }
done
TMP=$(mktemp -d /tmp/kestrelan-fsync-XXXXXX)
trap 'rm -rf "$TMP"' EXIT
cat >"$TMP/eio.c" <<'C'
#include <errno.h>
int fsync(int fd) { (void)fd; errno = EIO; return -1; }
int fdatasync(int fd) { (void)fd; errno = EIO; return -1; }
C
"$CC" -shared -fPIC -o "$TMP/eio.so" "$TMP/eio.c" || {
    log "FAIL: could not build the shim"
    exit 1
}
# One second of a 1 kHz sine, 44100 Hz stereo 16-bit: as a WAV file for the
# analysis, raw (20 s) for SDL's disk driver.
python3 - "$TMP/in.wav" "$TMP/tone.raw" <<'PY'
import math, struct, sys, wave
frames = [int(12000 * math.sin(2 * math.pi * 1000 * i / 44100)) for i in range(44100)]
second = b"".join(struct.pack("<hh", s, s) for s in frames)
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(44100)
    w.writeframes(second)
open(sys.argv[2], "wb").write(second * 20)
PY

failures=0
# check ROW OLDFILE: exit 1, one line of the program's naming EIO, the old
# file intact, nothing else left in the row's folder.
check() {
    local row=$1 old=$2 problem=""
    [ "$RC" = 1 ] || problem="exit status $RC"
    [ "$(grep -c '^kestrelan:' "$TMP/err")" = 1 ] && grep -q '^kestrelan: .*Input/output error' "$TMP/err" ||
        problem="$problem; stderr: $(cat "$TMP/err")"
    [ "$(cat "$old")" = old ] || problem="$problem; $(basename "$old") changed"
    [ "$(ls -A "$(dirname "$old")" | sort | tr '\n' ' ')" = "$3" ] ||
        problem="$problem; left: $(ls -A "$(dirname "$old")" | tr '\n' ' ')"
    if [ -n "$problem" ]; then
        log "FAIL [$row]: ${problem#; }"
        failures=$((failures + 1))
    else
        log "$row: exit 1, $(grep '^kestrelan:' "$TMP/err"); the old file kept"
    fi
}

mkdir "$TMP/csv" && cp "$TMP/in.wav" "$TMP/csv/in.wav" && echo old >"$TMP/csv/out.csv"
RC=0
(cd "$TMP/csv" && env LD_PRELOAD="$TMP/eio.so" timeout 60 "$PROGRAM" --analyse in.wav --csv out.csv) \
    >"$TMP/out" 2>"$TMP/err" || RC=$?
check csv "$TMP/csv/out.csv" "in.wav out.csv "

mkdir "$TMP/settings" && echo old >"$TMP/settings/RTA.DAT"
RC=0
(cd "$TMP/settings" && env -u DISPLAY LD_PRELOAD="$TMP/eio.so" SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILEIN="$TMP/tone.raw" SDL_DISKAUDIOFILE=/dev/null timeout 60 "$PROGRAM" --calibrate) \
    >"$TMP/out" 2>"$TMP/err" || RC=$?
check settings "$TMP/settings/RTA.DAT" "RTA.DAT "

[ "$failures" = 0 ] || exit 1
log "passed"
