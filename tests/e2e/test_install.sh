#!/usr/bin/env bash
# `cmake --install` puts the program, its help file (as text and as an HTML
# page), the man page, the desktop entry and the icon where a Linux desktop
# finds them, and the installed program, started from elsewhere (as a desktop
# menu starts it), hands the HTML page to the desktop's opener on F1: as one
# argument (the prefix has a space in it), and a file that a desktop takes
# for HTML by its name and its content.
. "$(dirname "$0")/lib.sh"
e2e_setup "${1:?usage: $0 PROGRAM}"
[ -n "${KESTRELAN_BINARY_DIR:-}" ] || e2e_fail "KESTRELAN_BINARY_DIR is not set"

prefix="$E2E_TMP/pre fix"
cmake --install "$KESTRELAN_BINARY_DIR" --prefix "$prefix" >"$E2E_TMP/install.log" 2>&1 ||
    e2e_fail "cmake --install failed: $(cat "$E2E_TMP/install.log")"
for f in bin/kestrelan share/kestrelan/KESTRELAN.HLP share/kestrelan/KESTRELAN.html \
    share/applications/kestrelan.desktop share/icons/hicolor/64x64/apps/kestrelan.png \
    share/man/man1/kestrelan.1; do
    [ -f "$prefix/$f" ] || e2e_fail "$f was not installed"
done
[ -x "$prefix/bin/kestrelan" ] || e2e_fail "the installed program is not executable"
grep -q '^Exec=kestrelan --desktop$' "$prefix/share/applications/kestrelan.desktop" ||
    e2e_fail "the desktop entry does not start kestrelan --desktop"
grep -q '^StartupWMClass=HOSTAPICLASS$' "$prefix/share/applications/kestrelan.desktop" ||
    e2e_fail "the desktop entry does not name the window's class"
grep -q '^Icon=kestrelan' "$prefix/share/applications/kestrelan.desktop" ||
    e2e_fail "the desktop entry names no kestrelan icon"

# A stand-in for the desktop's file opener records how many arguments it was
# given, then each on a line of its own.
mkdir -p "$E2E_TMP/fakebin"
cat >"$E2E_TMP/fakebin/xdg-open" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$#" "\$@" >"$E2E_TMP/opened.part"
mv "$E2E_TMP/opened.part" "$E2E_TMP/opened"
SCRIPT
chmod +x "$E2E_TMP/fakebin/xdg-open"

E2E_PROGRAM="$prefix/bin/kestrelan"
PATH="$E2E_TMP/fakebin:$PATH" e2e_start_app
id=$(e2e_wait_window) || e2e_fail "no window appeared; log: $(cat "$E2E_TMP/app.log")"
sleep 0.5
xdotool key --window "$id" F1
for i in $(seq 1 100); do
    [ -s "$E2E_TMP/opened" ] && break
    sleep 0.1
done
e2e_stop_app
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE; log: $(cat "$E2E_TMP/app.log")"
[ -s "$E2E_TMP/opened" ] || e2e_fail "F1 opened nothing; log: $(cat "$E2E_TMP/app.log")"
count=$(sed -n 1p "$E2E_TMP/opened")
opened=$(sed -n 2p "$E2E_TMP/opened")
[ "$count" = 1 ] || e2e_fail "the opener was given $count arguments: $(tail -n +2 "$E2E_TMP/opened")"
[ "$(readlink -f "$opened")" = "$(readlink -f "$prefix/share/kestrelan/KESTRELAN.html")" ] ||
    e2e_fail "F1 opened '$opened', not the installed help page"
# What a desktop makes of the file, by its name and its content.
if command -v gio >/dev/null 2>&1; then
    type=$(gio info -a standard::content-type "$opened" | awk '/standard::content-type:/ {print $2}')
    [ "$type" = text/html ] || e2e_fail "a desktop takes the help page for '$type'"
    e2e_log "the help page is $type to a desktop"
else
    e2e_log "gio is not installed: the content type was not checked"
fi
grep -q 'F1 *This help' "$opened" || e2e_fail "the help page lacks the help text"
e2e_log "installed to $prefix; F1 opened $opened"
e2e_log "passed"
