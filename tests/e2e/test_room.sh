#!/usr/bin/env bash
# The room acoustics of the real program: impulse responses the test builds
# with numpy from their parameters (exponentially decaying noise of a known
# decay time over a steady floor), read at their own rate, give the table
# with the decay built in; responses without a decay, too short, clipped or
# of silence are one line on stderr, exit 1 and no table. No display.
. "$(dirname "$0")/lib.sh"
E2E_PROGRAM=$(readlink -f "${1:?usage: $0 PROGRAM}")
[ -x "$E2E_PROGRAM" ] || e2e_fail "program $1 not found"
# A python3 with numpy: Debian's own, or the one on the PATH.
PY=$("$(dirname "$0")/../../tools/numpy_python.sh" numpy) || true
[ -n "$PY" ] || { e2e_log "skipped: no python3 with numpy"; exit $E2E_SKIP; }
E2E_TMP=$(mktemp -d /tmp/kestrelan-room-XXXXXX)
cd "$E2E_TMP" || e2e_fail "no scratch folder"
unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C
K=$E2E_PROGRAM

# The responses: NAME RATE KIND (float or 16-bit) and what they hold.
"$PY" - <<'EOF' || e2e_fail "numpy could not build the responses"
import numpy as np, wave

def write(name, rate, channels, kind):
    x = np.atleast_2d(np.asarray(channels, dtype=np.float64))
    frames = x.T.copy()
    if kind == "float":
        data, width, fmt = frames.astype("<f4").tobytes(), 4, 3
    else:
        data, width, fmt = np.round(np.clip(frames, -1, 32767 / 32768) * 32768).astype("<i2").tobytes(), 2, 1
    n = frames.shape[0]
    ch = frames.shape[1]
    with open(name, "wb") as f:
        f.write(b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVE")
        f.write(b"fmt " + (16).to_bytes(4, "little") + fmt.to_bytes(2, "little") + ch.to_bytes(2, "little"))
        f.write(rate.to_bytes(4, "little") + (rate * ch * width).to_bytes(4, "little"))
        f.write((ch * width).to_bytes(2, "little") + (8 * width).to_bytes(2, "little"))
        f.write(b"data" + len(data).to_bytes(4, "little") + data)

def decay(rate, t60, floor_db, seconds, seed, level=0.3):
    rng = np.random.default_rng(seed)
    n = int(seconds * rate)
    t = np.arange(n) / rate
    lead = int(0.01 * rate)
    x = level * 10 ** (floor_db / 20) * rng.standard_normal(n)
    env = np.exp(-0.5 * 13.8155 * np.maximum(t - t[lead], 0) / t60)
    x[lead:] += level * env[lead:] * rng.standard_normal(n - lead)
    return x

write("ir48.wav", 48000, decay(48000, 0.6, -60, 2.0, 1), "float")
write("ir44.wav", 44100, decay(44100, 1.2, -60, 3.0, 2), "16")
write("right.wav", 48000, [np.zeros(96000), decay(48000, 0.6, -60, 2.0, 3)], "float")
write("silence.wav", 48000, np.zeros(48000), "16")
write("tone.wav", 48000, 0.5 * np.sin(2 * np.pi * 1000 * np.arange(96000) / 48000), "16")
write("noise.wav", 48000, 0.1 * np.random.default_rng(4).standard_normal(96000), "16")
write("short.wav", 48000, decay(48000, 0.02, -60, 0.12, 5), "float")
write("clipped.wav", 48000, 20 * decay(48000, 0.6, -60, 2.0, 6), "16")
write("long.wav", 48000, np.zeros(61 * 48000), "16")
EOF

failures=0
row_fail() {
    e2e_log "FAIL [$row]: $*"
    failures=$((failures + 1))
}
# field CSV KIND BAND COLUMN: one value of the table.
field() {
    awk -F, -v kind="$2" -v band="$3" -v col="$4" '
        NR == 1 { for (i = 1; i <= NF; i++) if ($i == col) c = i; next }
        $1 == kind && $2 == band { print $c }' "$1"
}
# near VALUE EXPECTED SHARE: VALUE within SHARE of EXPECTED.
near() { awk -v v="$1" -v e="$2" -v s="$3" 'BEGIN { exit !(v != "" && (v - e) ^ 2 <= (s * e) ^ 2) }'; }

# --- responses with a known decay --------------------------------------------------------------
for run in "ir48.wav:0.6:" "ir44.wav:1.2:" "right.wav:0.6:--channel right"; do
    file=${run%%:*} rest=${run#*:} t60=${rest%%:*} opts=${rest#*:}
    row="--room $file $opts"
    rm -f out.csv
    # shellcheck disable=SC2086
    if ! "$K" --room "$file" --csv out.csv $opts 2>err.txt; then
        row_fail "exit status $?: $(cat err.txt)"
        continue
    fi
    [ -s err.txt ] && row_fail "said on stderr: $(cat err.txt)"
    header=$(head -n 1 out.csv)
    case $header in
    kind,band,mid_hz,edt_s,t20_s,t30_s,c50_db,c80_db,d50,ts_ms,*peak_to_noise_db*) ;;
    *) row_fail "header $header" ;;
    esac
    for col in edt_s t20_s t30_s; do
        value=$(field out.csv Z Z "$col")
        near "$value" "$t60" 0.03 || row_fail "Z $col $value, built $t60"
    done
    for col in edt_flag t20_flag t30_flag; do
        [ "$(field out.csv Z Z "$col")" = ok ] || row_fail "Z $col is not ok"
    done
    # C80 of an exponential decay: 10 lg(exp(13.8155 * 0.08 / T) - 1).
    c80=$(awk -v t="$t60" 'BEGIN { printf "%.3f", 10 * log(exp(13.8155 * 0.08 / t) - 1) / log(10) }')
    value=$(field out.csv Z Z c80_db)
    awk -v v="$value" -v e="$c80" 'BEGIN { exit !(v != "" && (v - e) ^ 2 <= 1.0) }' ||
        row_fail "Z C80 $value dB, closed form $c80"
done

# The picture and the table's sidecar: columns in the header's order, the
# table named beside it, the response read named with its size and CRC-32.
row="--room ir48.wav --csv out.csv --plot room.png"
rm -f out.csv out.csv-metadata.json room.png
if "$K" --room ir48.wav --csv out.csv --plot room.png 2>err.txt; then
    [ "$(head -c 8 room.png | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || row_fail "room.png is no PNG"
    "$PY" - out.csv ir48.wav <<'EOF2' || row_fail "the sidecar does not describe the table"
import json, sys, zlib
table, ir = sys.argv[1], sys.argv[2]
meta = json.load(open(table + "-metadata.json"))
header = open(table).readline().strip().split(",")
assert meta["url"] == table, meta["url"]
assert [c["name"] for c in meta["tableSchema"]["columns"]] == header
run = meta["kestrelan:run"]
data = open(ir, "rb").read()
assert run["impulse_response"]["size_bytes"] == len(data)
assert run["impulse_response"]["crc32"] == "%08x" % zlib.crc32(data), run["impulse_response"]
assert run["rate_hz"] == 48000 and run["channel"] == "left"
assert "Lundeby" in run["method"]["noise_floor"]
EOF2
else
    row_fail "exit status $?: $(cat err.txt)"
fi
row="--plot room.gif"
rm -f out.csv out.csv-metadata.json
"$K" --room ir48.wav --csv out.csv --plot room.gif 2>err.txt && row_fail "exit status 0"
grep -q "names no picture format" err.txt || row_fail "stderr: $(cat err.txt)"
[ -e out.csv ] || [ -e out.csv-metadata.json ] || [ -e room.gif ] && row_fail "an output was written"

# An output that would land on the response is refused, the response kept.
row="--csv onto the response"
cp ir48.wav kept.wav
"$K" --room kept.wav --csv kept.wav 2>err.txt && row_fail "exit status 0"
grep -q "is the impulse response being analysed" err.txt || row_fail "stderr: $(cat err.txt)"
cmp -s kept.wav ir48.wav || row_fail "the response was changed"
rm -f kept.wav kept.wav-metadata.json

# The table on standard output when no --csv is given, and no sidecar.
row="--room ir48.wav (standard output)"
before=$(ls -A)
rows=$("$K" --room ir48.wav 2>err.txt | grep -c '^Z,Z,') || true
[ "$rows" = 1 ] || row_fail "no Z row on standard output: $(cat err.txt)"
[ "$(ls -A)" = "$before" ] || row_fail "a file was written: $(ls -A)"
row="--csv /dev/null (no sidecar beside a device)"
"$K" --room ir48.wav --csv /dev/null 2>err.txt || row_fail "exit status $?: $(cat err.txt)"
[ -e /dev/null-metadata.json ] && row_fail "a sidecar in /dev" && rm -f /dev/null-metadata.json

# --- responses refused ---------------------------------------------------------------------------
for run in "silence.wav:silence:" "tone.wav:no decay:" "noise.wav:no decay:" \
    "short.wav:too short:" "clipped.wav:clipped:" "right.wav:silence:" \
    "ir48.wav:names a second:--channel right" "missing.wav:missing.wav:" \
    "long.wav:longer than 60 s:"; do
    file=${run%%:*} rest=${run#*:} says=${rest%%:*} opts=${rest#*:}
    row="--room $file $opts"
    rm -f out.csv err.txt
    before=$(ls -A)
    # shellcheck disable=SC2086
    "$K" --room "$file" --csv out.csv $opts 2>../err.txt
    status=$?
    after=$(ls -A)
    mv ../err.txt err.txt
    [ "$status" = 1 ] || row_fail "exit status $status, not 1"
    [ "$(wc -l <err.txt)" = 1 ] || row_fail "not one line: $(cat err.txt)"
    grep -q "$says" err.txt || row_fail "stderr does not say '$says': $(cat err.txt)"
    grep -q "^kestrelan: $file: " err.txt || row_fail "stderr does not name the file: $(cat err.txt)"
    [ "$after" = "$before" ] && [ ! -e out.csv ] || row_fail "files were left: $after"
done

[ "$failures" = 0 ] || e2e_fail "$failures failed"
e2e_log "ok"
