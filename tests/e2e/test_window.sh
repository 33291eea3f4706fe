#!/usr/bin/env bash
# The real program under Xvfb: a 240 by 320 client area with its title, the
# analyser drawn from live (disk) audio, SIGTERM ends it with exit code 0 and
# the default settings file written.
. "$(dirname "$0")/lib.sh"
e2e_setup "${1:?usage: $0 PROGRAM}"
e2e_require import

e2e_start_app
id=$(e2e_wait_window) || e2e_fail "no window appeared; log: $(cat "$E2E_TMP/app.log")"
# The window is found by its title as soon as it exists; its size and hints
# are looked at once it is shown.
e2e_wait_mapped "$id" || e2e_fail "the window was never shown; log: $(cat "$E2E_TMP/app.log")"

info=$(xwininfo -id "$id")
width=$(echo "$info" | awk '/^ *Width:/ {print $2}')
height=$(echo "$info" | awk '/^ *Height:/ {print $2}')
[ "$width" = 240 ] && [ "$height" = 320 ] || e2e_fail "client area is ${width}x${height}, not 240x320"
title=$(xdotool getwindowname "$id")
[ "$title" = "Kestrelan (v1.0)" ] || e2e_fail "title is '$title'"
if command -v xprop >/dev/null 2>&1; then
    hints=$(xprop -id "$id" WM_NORMAL_HINTS)
    echo "$hints" | grep -q "minimum size: 240 by 320" || e2e_fail "resizable: $hints"
    echo "$hints" | grep -q "maximum size: 240 by 320" || e2e_fail "resizable: $hints"
fi

# Once audio flows the analyser draws over the black screen.
lit=$(e2e_wait_lit "$id")
if [ -n "${KESTRELAN_BINARY_DIR:-}" ] && [ -d "$KESTRELAN_BINARY_DIR" ]; then
    import -window "$id" "$KESTRELAN_BINARY_DIR/e2e-window.png" 2>/dev/null || true
fi
[ "$lit" -gt 20000 ] || e2e_fail "the window is (nearly) black: $lit of 76800 pixels lit"
e2e_log "window ${width}x${height} '$title', $lit of 76800 pixels lit"

e2e_stop_app
code=$E2E_EXIT_CODE
[ "$code" = 0 ] || e2e_fail "exit code $code after SIGTERM; log: $(cat "$E2E_TMP/app.log")"
[ -f "$E2E_TMP/RTA.DAT" ] || e2e_fail "RTA.DAT was not written"
size=$(stat -c %s "$E2E_TMP/RTA.DAT")
[ "$size" = 36 ] || e2e_fail "RTA.DAT has $size bytes"
hex=$(e2e_settings_hex)
[ "$hex" = "$E2E_DEFAULT_HEX" ] || e2e_fail "RTA.DAT holds $hex"
e2e_log "passed"
