#!/usr/bin/env bash
# kestrelan --measure against the private PulseAudio loopback (its null
# sink's monitor is the default input): the stimulus plays on the sink and
# comes back unchanged, so the system measured is flat (within 0.1 dB from
# 20 Hz to 20 kHz) and coherent (at least 0.99 there), with a delay of about
# none, and the run ends with
# exit 0, its results (tables with their sidecars, impulse response,
# recording, figure) and one summary line. With the sink muted the
# signal never comes back: exit 1, one line naming that cause, no results;
# and so without a sound server (no output device).
set -u
. "$(dirname "$0")/loopback_lib.sh"

LB_PROGRAM=$(readlink -f "${1:-}")
[ -n "${1:-}" ] && [ -x "$LB_PROGRAM" ] || {
    lb_log "FAIL: program '${1:-}' not found"
    exit 1
}
command -v python3 >/dev/null 2>&1 || lb_skip "python3 is not installed"
LB_TMP=$(mktemp -d /tmp/kestrelan-measure-XXXXXX)
mkdir -p "$LB_TMP/work"
lb_start_watchdog "${LB_DEADLINE:-270}"
lb_start_pulse

measure() {
    (cd "$LB_TMP/work" && timeout 120 env PULSE_SERVER="unix:$LB_PULSE_SOCKET" \
        PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" "$LB_PROGRAM" --measure "$@") \
        >"$LB_TMP/out.txt" 2>"$LB_TMP/err.txt"
}

# The null sink runs at 44.1 kHz: measured at its rate, nothing resamples.
measure --rate 44100 --duration 4 --out "$LB_TMP/work/flat"
status=$?
[ "$status" = 0 ] || lb_fail "exit $status: $(cat "$LB_TMP/err.txt")"
for part in transfer.csv ir.wav distortion.csv response.wav plot.png transfer.csv-metadata.json; do
    [ -s "$LB_TMP/work/flat-$part" ] || lb_fail "flat-$part was not written"
done
[ "$(wc -l <"$LB_TMP/out.txt")" = 1 ] || lb_fail "not one summary line: $(cat "$LB_TMP/out.txt")"
grep -q '^delay .* ms .*coherence' "$LB_TMP/out.txt" || lb_fail "summary: $(cat "$LB_TMP/out.txt")"
lb_log "summary: $(cat "$LB_TMP/out.txt")"
# The monitor hears the sink at once: the delay reported is the chain's,
# about none (within the streams' timing reports, a few ms), not the
# streams' own offset.
awk '{ ms = $2 + 0; exit !(ms > -5 && ms < 20) }' "$LB_TMP/out.txt" ||
    lb_fail "the loopback's delay is not about 0 ms: $(cat "$LB_TMP/out.txt")"
python3 - "$LB_TMP/work/flat-transfer.csv" <<'PY' || lb_fail "the loopback does not measure flat"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
band = [r for r in rows if 20.0 <= float(r["freq_hz"]) <= 20000.0]
assert len(band) > 1000, len(band)
worst_db = max(abs(float(r["magnitude_db"])) for r in band)
worst_coh = min(float(r["coherence"]) for r in band)
print("[test_measure] 20 Hz to 20 kHz: |magnitude| <= %.4f dB, coherence >= %.5f" % (worst_db, worst_coh),
      file=sys.stderr)
assert worst_db <= 0.1 and worst_coh >= 0.99
PY

# The sink muted: nothing comes back.
lb_pulse_env pactl set-sink-mute loop 1 || lb_fail "could not mute the sink"
measure --rate 44100 --duration 2 --out "$LB_TMP/work/muted"
status=$?
[ "$status" = 1 ] || lb_fail "muted: exit $status, expected 1"
[ "$(grep -c . "$LB_TMP/err.txt")" = 1 ] || lb_fail "muted: not one line: $(cat "$LB_TMP/err.txt")"
grep -q 'does not come back' "$LB_TMP/err.txt" || lb_fail "muted: $(cat "$LB_TMP/err.txt")"
lb_log "muted: $(tail -c 200 "$LB_TMP/err.txt")"
compgen -G "$LB_TMP/work/muted*" >/dev/null && lb_fail "muted: results were written"
# No sound server at all: no output device, said in one line.
(cd "$LB_TMP/work" && timeout 60 env PULSE_SERVER="unix:$LB_TMP/no-such-socket" \
    PULSE_CLIENTCONFIG="$LB_TMP/pulse/client.conf" "$LB_PROGRAM" --measure --duration 1 \
    --out "$LB_TMP/work/none") >"$LB_TMP/out.txt" 2>"$LB_TMP/err.txt"
status=$?
[ "$status" = 1 ] || lb_fail "no server: exit $status, expected 1"
[ "$(grep -c . "$LB_TMP/err.txt")" = 1 ] || lb_fail "no server: not one line: $(cat "$LB_TMP/err.txt")"
grep -q 'no output device' "$LB_TMP/err.txt" || lb_fail "no server: $(cat "$LB_TMP/err.txt")"
lb_log "no server: $(cat "$LB_TMP/err.txt")"
compgen -G "$LB_TMP/work/none*" >/dev/null && lb_fail "no server: results were written"
lb_log "PASS"
exit 0
