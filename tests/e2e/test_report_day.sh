#!/usr/bin/env bash
# A day's recording drawn as one spectrograph: 24 hours of 8 kHz mono (a
# sparse file of silence, 1.4 GB that take no disk) give a picture of the
# size asked for, and the program's memory stays within the same small bound
# as for an hour: the plot's pixel columns hold the frames, not the frames
# themselves. The longest of the e2e runs (about a minute on an idle machine).
. "$(dirname "$0")/lib.sh"
E2E_PROGRAM=$(readlink -f "${1:?usage: $0 PROGRAM}")
[ -x "$E2E_PROGRAM" ] || e2e_fail "program $1 not found"
e2e_require python3
[ -x /usr/bin/time ] || { e2e_log "skipped: GNU time is not installed"; exit $E2E_SKIP; }
E2E_TMP=$(mktemp -d /tmp/kestrelan-day-XXXXXX)
cd "$E2E_TMP" || e2e_fail "no scratch folder"
trap 'cd /; rm -rf "$E2E_TMP"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C
python3 - <<'PY' || e2e_fail "cannot make the day's file"
import struct
rate, seconds = 8000, 86400
data = rate * seconds * 2
with open("day.wav", "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + data) + b"WAVE" + b"fmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", data))
    f.truncate(44 + data)
PY
/usr/bin/time -f %M -o rss.txt "$E2E_PROGRAM" --analyse day.wav --scale spectrograph \
    --plot day.png --size 1000x600 --settings none || e2e_fail "exit $?"
size=$(python3 -c '
import struct, sys
d = open(sys.argv[1], "rb").read(24)
print("%dx%d" % struct.unpack(">II", d[16:24]))' day.png)
[ "$size" = 1000x600 ] || e2e_fail "the picture is $size"
rss=$(tail -1 rss.txt)
[ "$rss" -lt 120000 ] || e2e_fail "the run took $rss KB"
e2e_log "a day's spectrograph: $rss KB at most; passed"
