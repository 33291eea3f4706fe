#!/usr/bin/env bash
# Ctrl+S saves a snapshot while the analyser runs: kestrelan-YYYYMMDD-HHMMSS.png
# (the 240 x 320 back buffer) and .csv (the header and one row of the octave
# view's columns) appear beside the settings file, the SPL panel stays
# hidden, and S alone still shows it.
. "$(dirname "$0")/lib.sh"
e2e_setup "${1:?usage: $0 PROGRAM}"
e2e_require import python3
TOOL="$(dirname "$0")/screenshot_tool.py"

# Start in the Octave view: RTA.DAT at the defaults but scale 2.
perl -e 'print pack("f<l<l<l<l<l<f<l<l<", 100.0, 44100, 8192, 0, 2, 20, 0.0, 0, 1)' \
    >"$E2E_TMP/RTA.DAT"
e2e_start_app
id=$(e2e_wait_window) || e2e_fail "no window appeared; log: $(cat "$E2E_TMP/app.log")"

shot() {  # shot FILE: the client area as raw RGB
    timeout 10 import -window "$id" -depth 8 "rgb:$1" 2>/dev/null
}
# white_in FILE: white pixels where the SPL panel's sound level is drawn
# (x 28..228, y 49..63: empty in a band view without the panel)
white_in() { python3 "$TOOL" white "$1" 28 49 228 63; }

# Wait until the band view is drawn (the splash has gone).
drawn=""
for i in $(seq 1 300); do
    if shot "$E2E_TMP/a.rgb" && [ "$(python3 "$TOOL" state "$E2E_TMP/a.rgb")" = main ] &&
        [ "$(python3 "$TOOL" lit "$E2E_TMP/a.rgb")" -gt 10000 ]; then
        drawn=1
        break
    fi
    sleep 0.1
done
[ -n "$drawn" ] || e2e_fail "the analyser never drew its view"
[ "$(white_in "$E2E_TMP/a.rgb")" = 0 ] || e2e_fail "the SPL panel shows before any key"

xdotool key --window "$id" ctrl+s
png="" csv=""
for i in $(seq 1 200); do
    png=$(ls "$E2E_TMP"/kestrelan-*.png 2>/dev/null | head -n 1)
    csv=$(ls "$E2E_TMP"/kestrelan-*.csv 2>/dev/null | head -n 1)
    [ -n "$png" ] && [ -n "$csv" ] && break
    sleep 0.05
done
[ -n "$png" ] && [ -n "$csv" ] || e2e_fail "no snapshot files; log: $(cat "$E2E_TMP/app.log")"
case "$(basename "$png")" in
kestrelan-[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9][0-9][0-9].png) ;;
*) e2e_fail "snapshot named $(basename "$png")" ;;
esac
[ "${png%.png}" = "${csv%.csv}" ] || e2e_fail "picture and table named apart: $png $csv"
size=$(python3 -c '
import struct, sys
d = open(sys.argv[1], "rb").read(24)
assert d[:8] == b"\x89PNG\r\n\x1a\n" and d[12:16] == b"IHDR"
print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png") || e2e_fail "$png is not a PNG"
[ "$size" = 240x320 ] || e2e_fail "snapshot is $size, not 240x320"
header=$(head -n 1 "$csv")
[ "$header" = "time_s,16,31.5,63,125,250,500,1000,2000,4000,8000,16000,spl_db,peak_hz,peak_db" ] ||
    e2e_fail "CSV header: $header"
[ "$(wc -l <"$csv")" = 2 ] || e2e_fail "CSV holds $(wc -l <"$csv") lines"
tail -n 1 "$csv" | grep -Eq '^[0-9]+\.[0-9]+(,-?[0-9]+\.[0-9]{2}){14}$' ||
    e2e_fail "CSV row: $(tail -n 1 "$csv")"
# The 1 kHz input peaks in the 1K band.
band=$(tail -n 1 "$csv" | awk -F, '{ best = 2; for (i = 3; i <= 12; i++) if ($i > $best) best = i; print best }')
[ "$band" = 8 ] || e2e_fail "the snapshot's loudest band is column $band: $(tail -n 1 "$csv")"

# Six more presses within a second: six more pairs, none over another (a
# suffix after the time when that second's names are taken).
xdotool key --window "$id" --delay 60 ctrl+s ctrl+s ctrl+s ctrl+s ctrl+s ctrl+s
pairs=0
for i in $(seq 1 200); do
    pairs=$(ls "$E2E_TMP"/kestrelan-*.csv 2>/dev/null | wc -l)
    [ "$pairs" -ge 7 ] && [ "$(ls "$E2E_TMP"/kestrelan-*.png | wc -l)" -ge 7 ] && break
    sleep 0.05
done
sleep 0.5  # a press too many would show now
[ "$(ls "$E2E_TMP"/kestrelan-*.csv | wc -l)" = 7 ] ||
    e2e_fail "$(ls "$E2E_TMP"/kestrelan-*.csv | wc -l) tables after seven presses: $(ls "$E2E_TMP")"
for f in "$E2E_TMP"/kestrelan-*.csv; do
    case "$(basename "$f")" in
    kestrelan-[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9][0-9][0-9].csv) ;;
    kestrelan-[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9][0-9][0-9]-[2-7].csv) ;;
    *) e2e_fail "snapshot named $(basename "$f")" ;;
    esac
    [ -s "${f%.csv}.png" ] || e2e_fail "no picture beside $(basename "$f")"
    [ "$(wc -l <"$f")" = 2 ] || e2e_fail "$(basename "$f") holds $(wc -l <"$f") lines"
done
[ "$(ls -A "$E2E_TMP" | grep -c '\.new$')" = 0 ] || e2e_fail "temporary files left: $(ls "$E2E_TMP")"

# Ctrl+S left the SPL panel alone; S alone shows it.
sleep 0.5
shot "$E2E_TMP/b.rgb" || e2e_fail "no screenshot"
[ "$(white_in "$E2E_TMP/b.rgb")" = 0 ] || e2e_fail "Ctrl+S showed the SPL panel"
xdotool key --window "$id" s
shown=""
for i in $(seq 1 100); do
    if shot "$E2E_TMP/c.rgb" && [ "$(white_in "$E2E_TMP/c.rgb")" -gt 20 ]; then
        shown=1
        break
    fi
    sleep 0.1
done
[ -n "$shown" ] || e2e_fail "S did not show the SPL panel"
e2e_stop_app
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
e2e_log "passed"
