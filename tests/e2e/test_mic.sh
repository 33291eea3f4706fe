#!/usr/bin/env bash
# The microphone correction in the window, as a desktop user sets it once:
# --mic FILE applies the file and keeps its curve beside the settings file
# (RTA.MIC beside RTA.DAT); a snapshot's PNG names the file and its CRC-32
# (computed here with zlib) in its text chunks, with the calibration and the
# settings. A run without --mic uses the kept curve; a refused file is said
# on stderr and in a message box, and the run goes on without correction,
# the kept curve left as it was; a damaged kept curve is said once (and in
# a box), not used, and ends the session with exit status 1; --mic none
# forgets it. RTA.DAT stays 36 bytes. A flat file moves
# the snapshot's sound level and peak by its offset.
. "$(dirname "$0")/lib.sh"
e2e_setup "${1:?usage: $0 PROGRAM}"
e2e_require python3

# The microphone reads 2.5 dB low at every frequency.
printf '"Sens Factor =-1.1dB"\n20\t-2.5\n1000\t-2.5\n20000\t-2.5\n' >"$E2E_TMP/mic.txt"
crc=$(python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' \
    "$E2E_TMP/mic.txt")

# texts PNG: its text chunks, one "key=text" a line.
texts() {
    python3 - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
i = 8
while i < len(d):
    n, = struct.unpack(">I", d[i:i + 4])
    if d[i + 4:i + 8] == b"tEXt":
        key, text = d[i + 8:i + 8 + n].split(b"\0", 1)
        print("%s=%s" % (key.decode("latin-1"), text.decode("latin-1")))
    i += 12 + n
PY
}

# snapshot [ARGUMENT...]: runs the window with the arguments, takes a
# Ctrl+S snapshot once the view is drawn, ends it with SIGTERM; sets SHOT.
snapshot() {
    rm -f "$E2E_TMP"/kestrelan-*.png "$E2E_TMP"/kestrelan-*.csv
    e2e_start_app "$@"
    local id
    id=$(e2e_wait_window) || e2e_fail "no window appeared; log: $(cat "$E2E_TMP/app.log")"
    if [ -n "${EXPECT_BOX:-}" ]; then
        # The box that says why the file was refused, closed with Return.
        # Return until it has gone: a key sent before the box takes input
        # is lost.
        local box
        box=$(e2e_wait_box "Microphone correction") || e2e_fail "no message box for the refused file"
        for i in $(seq 1 100); do
            xwininfo -id "$box" 2>/dev/null | grep -q IsViewable || break
            xdotool key --window "$box" Return 2>/dev/null
            sleep 0.2
        done
    fi
    e2e_wait_lit "$id" >/dev/null || e2e_fail "the view was never drawn; log: $(cat "$E2E_TMP/app.log")"
    SHOT=""
    for i in $(seq 1 100); do
        xdotool key --window "$id" ctrl+s
        sleep 0.2
        SHOT=$(ls "$E2E_TMP"/kestrelan-*.png 2>/dev/null | head -n 1)
        [ -n "$SHOT" ] && break
    done
    [ -n "$SHOT" ] || e2e_fail "no snapshot; log: $(cat "$E2E_TMP/app.log")"
    for i in $(seq 1 50); do
        [ -s "${SHOT%.png}.csv" ] && break
        sleep 0.1
    done
    ROW=$(tail -n 1 "${SHOT%.png}.csv")
    sleep 0.3
    e2e_stop_app
    [ "$E2E_EXIT_CODE" = "${EXPECT_EXIT:-0}" ] || e2e_fail "exit code $E2E_EXIT_CODE"
}

# --- --mic FILE: applied, kept and named
e2e_log "--mic FILE"
snapshot --mic "$E2E_TMP/mic.txt"
t=$(texts "$SHOT")
grep -qxF "Kestrelan microphone=$E2E_TMP/mic.txt" <<<"$t" || e2e_fail "texts: $t"
grep -qxF "Kestrelan microphone CRC-32=$crc" <<<"$t" || e2e_fail "texts: $t"
grep -qxF "Kestrelan calibration=100.00 dB" <<<"$t" || e2e_fail "texts: $t"
grep -q "^Kestrelan settings=scale=Linear weighting=Off .*display_rate=44100 Hz$" <<<"$t" ||
    e2e_fail "texts: $t"
[ -f "$E2E_TMP/RTA.MIC" ] || e2e_fail "no RTA.MIC beside RTA.DAT"
CORRECTED=$ROW
[ "$(wc -c <"$E2E_TMP/RTA.DAT")" = 36 ] || e2e_fail "RTA.DAT is not 36 bytes"

# --- no --mic, the file gone: the kept curve is in force
e2e_log "the kept curve"
mv "$E2E_TMP/mic.txt" "$E2E_TMP/moved.txt"
snapshot
t=$(texts "$SHOT")
grep -qxF "Kestrelan microphone=$E2E_TMP/mic.txt" <<<"$t" || e2e_fail "kept: $t"
grep -qxF "Kestrelan microphone CRC-32=$crc" <<<"$t" || e2e_fail "kept: $t"
! grep -q "^kestrelan:" "$E2E_TMP/app.log" || e2e_fail "said: $(cat "$E2E_TMP/app.log")"

# --- a refused file: said once, no correction, the kept curve untouched
e2e_log "a refused file"
printf '20 0\n1000,5\t0\n' >"$E2E_TMP/bad.txt"
cp "$E2E_TMP/RTA.MIC" "$E2E_TMP/kept.before"
EXPECT_BOX=1 snapshot --mic "$E2E_TMP/bad.txt"
t=$(texts "$SHOT")
grep -qxF "Kestrelan microphone=none" <<<"$t" || e2e_fail "refused file: $t"
[ "$(grep -c "kestrelan: $E2E_TMP/bad.txt: line 2: a decimal comma" "$E2E_TMP/app.log")" = 1 ] ||
    e2e_fail "stderr: $(cat "$E2E_TMP/app.log")"
cmp -s "$E2E_TMP/RTA.MIC" "$E2E_TMP/kept.before" || e2e_fail "the kept curve changed"

# --- a damaged kept curve: said once on stderr and in a box, not used, and
# the session's exit status is 1
printf '# kestrelan-source: x\n20 0\n' >"$E2E_TMP/RTA.MIC"
EXPECT_BOX=1 EXPECT_EXIT=1 snapshot
grep -qxF "Kestrelan microphone=none" <<<"$(texts "$SHOT")" || e2e_fail "damaged copy used"
[ "$(grep -c '^kestrelan: .*the kept microphone correction cannot be used' "$E2E_TMP/app.log")" = 1 ] ||
    e2e_fail "stderr: $(cat "$E2E_TMP/app.log")"

# --- --mic none forgets it
cp "$E2E_TMP/kept.before" "$E2E_TMP/RTA.MIC"
snapshot --mic none
grep -qxF "Kestrelan microphone=none" <<<"$(texts "$SHOT")" || e2e_fail "--mic none: texts"
[ ! -e "$E2E_TMP/RTA.MIC" ] || e2e_fail "--mic none left RTA.MIC"
# The steady 1 kHz input: with the correction its sound level (spl_db) and
# its peak (peak_db), the last columns but one and the last, read 2.5 dB
# higher than without.
python3 - "$CORRECTED" "$ROW" <<'PY' || e2e_fail "corrected: $CORRECTED; plain: $ROW"
import sys
corrected = [float(v) for v in sys.argv[1].split(",")]
plain = [float(v) for v in sys.argv[2].split(",")]
for column in (-3, -1):
    if abs(corrected[column] - plain[column] - 2.5) > 0.1:
        sys.exit(1)
PY
# --- the user's own files are never the kept copy: --mic naming a file of
# the kept copy's name, a settings file named *.MIC: one line, exit 1, the
# files as they were
e2e_log "the user's own files"
refused() {
    e2e_start_app "$@"
    local status=0
    for i in $(seq 1 300); do kill -0 "$E2E_APP_PID" 2>/dev/null || break; sleep 0.1; done
    wait "$E2E_APP_PID" || status=$?
    E2E_APP_PID=""
    [ "$status" = 1 ] && [ "$(grep -c '^kestrelan: ' "$E2E_TMP/app.log")" = 1 ] ||
        e2e_fail "$*: exit $status, $(cat "$E2E_TMP/app.log")"
}
printf '20\t-1\n20000\t-1\n' >"$E2E_TMP/own.txt"
cp "$E2E_TMP/own.txt" "$E2E_TMP/RTA.MIC"
cp "$E2E_TMP/RTA.DAT" "$E2E_TMP/dat.before"
refused --mic RTA.MIC
grep -q '^kestrelan: RTA.MIC: is the kept copy of the microphone correction' "$E2E_TMP/app.log" ||
    e2e_fail "--mic RTA.MIC: $(cat "$E2E_TMP/app.log")"
cmp -s "$E2E_TMP/RTA.MIC" "$E2E_TMP/own.txt" || e2e_fail "--mic RTA.MIC rewrote the user's file"
refused --mic RTA.MIC --settings ./RTA.DAT
cmp -s "$E2E_TMP/RTA.MIC" "$E2E_TMP/own.txt" || e2e_fail "the user's RTA.MIC went: $(ls "$E2E_TMP")"
cp "$E2E_TMP/own.txt" "$E2E_TMP/mine.MIC"
refused --settings mine.MIC --mic own.txt
grep -q '^kestrelan: mine.MIC: the settings file cannot also be the kept microphone correction' \
    "$E2E_TMP/app.log" || e2e_fail "--settings mine.MIC: $(cat "$E2E_TMP/app.log")"
cmp -s "$E2E_TMP/mine.MIC" "$E2E_TMP/own.txt" || e2e_fail "mine.MIC changed"
cmp -s "$E2E_TMP/RTA.DAT" "$E2E_TMP/dat.before" || e2e_fail "RTA.DAT changed"
rm -f "$E2E_TMP/RTA.MIC"

# --- a settings "file" that is a device: nothing written beside it
e2e_start_app --settings /dev/null --mic own.txt
id=$(e2e_wait_window) || e2e_fail "no window with --settings /dev/null"
e2e_wait_box "the settings file /dev/null cannot be read" >/dev/null 2>&1 || true
sleep 1
e2e_stop_app
[ ! -e /dev/null.MIC ] || { rm -f /dev/null.MIC; e2e_fail "--settings /dev/null made /dev/null.MIC"; }
grep -q 'the microphone correction is not kept: the settings file /dev/null is a device' \
    "$E2E_TMP/app.log" || e2e_fail "/dev/null: $(cat "$E2E_TMP/app.log")"
e2e_log "passed"
