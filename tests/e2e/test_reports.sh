#!/usr/bin/env bash
# The file analysis's report outputs as a user meets them, each row a run of
# the real program checked with other tools: the SVG parses as XML and the
# PDF's text holds the plot's title; two folders whose settings files differ
# give sidecars naming each file and its values; a sidecar's columns are the
# CSV's header and its checksums those of the files read; the .npy matrix
# loads in numpy with the CSV's shape and values; an hour's spectrograph
# comes out at the size asked for in a bounded memory. No display is needed.
. "$(dirname "$0")/lib.sh"
E2E_PROGRAM=$(readlink -f "${1:?usage: $0 PROGRAM}")
[ -x "$E2E_PROGRAM" ] || e2e_fail "program $1 not found"
e2e_require sox pdftotext
# Debian's python3 (with python3-numpy), also when another one comes first.
PY=
for p in /usr/bin/python3 python3; do
    if "$p" -c 'import numpy' 2>/dev/null; then
        PY=$p
        break
    fi
done
[ -n "$PY" ] || { e2e_log "skipped: python3 with numpy is not installed"; exit $E2E_SKIP; }
TIME=
for t in /usr/bin/time; do [ -x "$t" ] && TIME=$t; done
[ -n "$TIME" ] || { e2e_log "skipped: GNU time is not installed"; exit $E2E_SKIP; }
E2E_TMP=$(mktemp -d /tmp/kestrelan-reports-XXXXXX)
cd "$E2E_TMP" || e2e_fail "no scratch folder"
unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C
K=$E2E_PROGRAM
failures=0
row_fail() {
    e2e_log "FAIL [$row]: $*"
    failures=$((failures + 1))
}
sox -R -D -n -r 44100 -c 2 -b 16 tone.wav synth 3 sine 1000 vol 0.3 || e2e_fail "sox"

row="the SVG and the PDF hold the title"
for f in svg pdf; do
    "$K" --analyse tone.wav --scale log --plot "p.$f" --settings none || row_fail "exit $? ($f)"
done
title=$("$PY" -c '
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(root.find("{http://www.w3.org/2000/svg}title").text)' p.svg) || row_fail "the SVG does not parse"
[ "$title" = "Spectrum (Log) of tone.wav" ] || row_fail "the SVG's title: $title"
pdftotext p.pdf - | grep -qx "Spectrum (Log) of tone.wav" || row_fail "the PDF's text: $(pdftotext p.pdf - | head -3)"

row="stereo plots tell both channels apart"
for scale in log third spl; do
    "$K" --analyse tone.wav --scale "$scale" --monitor stereo --plot "st-$scale.pdf" \
        --settings none || row_fail "exit $? ($scale)"
    text=$(pdftotext "st-$scale.pdf" -)
    grep -qx Left <<<"$text" && grep -qx Right <<<"$text" || row_fail "$scale: no Left and Right legend"
done
"$K" --analyse tone.wav --scale spectrograph --monitor stereo --plot st-sg.pdf --settings none ||
    row_fail "exit $? (spectrograph)"
text=$(pdftotext st-sg.pdf -)
grep -q "Frequency (Hz), Left" <<<"$text" && grep -q "Frequency (Hz), Right" <<<"$text" ||
    row_fail "the spectrograph's panels do not name their channels"

row="two folders, two settings files"
# The settings file: calibration, rate, FFT size, weighting, scale, decay,
# gain, averaging, trace (36 bytes, little-endian).
settings() { "$PY" -c '
import struct, sys
a = [float(v) if i in (0, 6) else int(v) for i, v in enumerate(sys.argv[2:])]
open(sys.argv[1], "wb").write(struct.pack("<fiiiiifii", *a))' "$@"; }
mkdir a b
settings a/RTA.DAT 100 44100 8192 0 3 0 10 0 1
settings b/RTA.DAT 94 44100 8192 1 2 50 0 4 1
for d in a b; do
    (cd "$d" && "$K" --analyse ../tone.wav --csv t.csv) || row_fail "exit $? in $d"
done
"$PY" - "$E2E_TMP" <<'PY' || row_fail "the sidecars do not name their files"
import json, sys
tmp = sys.argv[1]
want = {"a": {"scale": "1/3", "gain": 10.0, "decay": "Off", "weighting": "Off"},
        "b": {"scale": "Oct", "gain": 0.0, "decay": "Fast", "weighting": "A"}}
for d, values in want.items():
    run = json.load(open(f"{tmp}/{d}/t.csv-metadata.json"))["kestrelan:run"]
    path = f"{tmp}/{d}/RTA.DAT"
    assert run["settings_file"]["file"] == path and run["settings_file"]["read"], run["settings_file"]
    for key, value in values.items():
        assert run[key]["value"] == value, (d, key, run[key])
        assert run[key]["from"] == path, (d, key, run[key])
PY

row="a sidecar's columns and checksums"
"$K" --analyse tone.wav --scale third --csv t.csv --levels l.csv --settings none ||
    row_fail "exit $?"
"$PY" - <<'PY' || row_fail "the sidecars do not match their tables"
import csv, json, os, zlib
for table in ("t.csv", "l.csv"):
    meta = json.load(open(table + "-metadata.json"))
    assert meta["@context"] == "http://www.w3.org/ns/csvw"
    assert meta["url"] == table
    header = next(csv.reader(open(table)))
    names = [c["name"] for c in meta["tableSchema"]["columns"]]
    assert names == header, (table, names[:5], header[:5])
    source = meta["kestrelan:run"]["source_file"]
    data = open("tone.wav", "rb").read()
    assert source["size_bytes"] == len(data) == os.path.getsize("tone.wav")
    assert source["crc32"] == "%08x" % zlib.crc32(data), source
PY

row="the .npy matrix is the CSV's"
"$K" --analyse tone.wav --scale linear --monitor stereo --csv t.csv --npy t.npy --fmax 5000 \
    --settings none || row_fail "exit $?"
"$PY" - <<'PY' || row_fail "the .npy does not hold the CSV's levels"
import json, numpy as np
m = np.load("t.npy")
table = np.loadtxt("t.csv", delimiter=",", skiprows=1)
axes = json.load(open("t.npy-metadata.json"))["kestrelan:axes"]
levels = table[:, 1:-3]
assert m.dtype == np.float32, m.dtype
assert m.shape == (levels.shape[0], levels.shape[1] // 2, 2) == tuple(axes["shape"]), (m.shape, levels.shape)
assert np.allclose(m.reshape(levels.shape), levels, atol=0.0051), abs(m.reshape(levels.shape) - levels).max()
assert len(axes["bin_hz"]) == m.shape[1] and max(axes["bin_hz"]) <= 5000
times = axes["time_s"]["first"] + np.arange(m.shape[0]) * axes["time_s"]["step"]
assert np.allclose(times, table[:, 0], atol=1e-6)
PY

row="an hour's spectrograph at the size asked for"
sox -R -D -n -r 8000 -c 1 -b 16 hour.wav synth 3600 sine 100-3000 || e2e_fail "sox"
"$TIME" -f %M -o rss.txt "$K" --analyse hour.wav --scale spectrograph --plot hour.png \
    --size 900x500 --settings none || row_fail "exit $?"
size=$("$PY" -c '
import struct, sys
d = open(sys.argv[1], "rb").read(24)
print("%dx%d" % struct.unpack(">II", d[16:24]))' hour.png)
[ "$size" = 900x500 ] || row_fail "the picture is $size"
# The plot's columns and rows are fixed by its size: the program stays
# within a small bound (its own size, the analysis, one picture).
rss=$(tail -1 rss.txt)
[ "$rss" -lt 120000 ] || row_fail "the run took $rss KB"
e2e_log "an hour's spectrograph: $rss KB at most"

cd /
rm -rf "$E2E_TMP"
[ "$failures" = 0 ] || e2e_fail "$failures rows failed"
e2e_log "passed"
