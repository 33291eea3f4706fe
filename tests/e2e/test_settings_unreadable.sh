#!/usr/bin/env bash
# A settings file that is there but cannot be read is never replaced: the
# program starts at the defaults, says so once (in its message box, titled
# "kestrelan", and on stderr), leaves the file as it found it and ends with
# exit status 1; the file analysis refuses such a file, and a --settings FILE
# that is missing, with one line and status 1. --desktop that cannot name
# its folder ends at once with status 1, never reading or writing
# ./RTA.DAT instead. Each row below is one attack and what it must leave.
# Needs root (to run cases as nobody and as a user without an account);
# skips (77) otherwise.
. "$(dirname "$0")/lib.sh"
e2e_require setpriv perl
if [ "$(id -u)" != 0 ]; then
    e2e_log "skipped: the cases as another user need root"
    exit $E2E_SKIP
fi
e2e_setup "${1:?usage: $0 PROGRAM}"
chmod 0755 "$E2E_TMP"

NOBODY=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
# A user id without an account: no home folder to fall back on.
STRANGER_ID=54321
STRANGER=(setpriv "--reuid=$STRANGER_ID" "--regid=$STRANGER_ID" --clear-groups)
getent passwd "$STRANGER_ID" >/dev/null && e2e_fail "user id $STRANGER_ID has an account here"

E2E_AUDIO_IN="$E2E_TMP/in.raw"
e2e_make_sine "$E2E_AUDIO_IN" 1000 20
chmod 0644 "$E2E_AUDIO_IN"
# Half a second of a 1 kHz tone as a WAV, 44.1 kHz mono 16-bit.
perl -e '
    my $n = 22050; binmode STDOUT;
    print "RIFF", pack("V", 36 + 2 * $n), "WAVEfmt ", pack("VvvVVvv", 16, 1, 1, 44100, 88200, 2, 16),
          "data", pack("V", 2 * $n);
    print pack("s<", int(8000 * sin(6.283185307179586 * 1000 * $_ / 44100))) for 0 .. $n - 1;
' >"$E2E_TMP/in.wav"
chmod 0644 "$E2E_TMP/in.wav"

# The defaults with the calibration at 105 dB: what a file someone saved holds.
SAVED_HEX="00 00 d2 42 44 ac 00 00 00 20 00 00 00 00 00 00 00 00 00 00 14 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00"
write_saved() { perl -e 'print pack("C*", map { hex } @ARGV)' $SAVED_HEX >"$1"; }
hex_of() {
    perl -e 'binmode STDIN; local $/; my $d = <STDIN>; print join(" ", map { sprintf "%02x", $_ } unpack("C*", $d)), "\n";' <"$1"
}
# Owner, mode and bytes of a name, or what else it is.
describe() {
    if [ -L "$1" ]; then
        echo "link to $(readlink "$1")"
    elif [ -d "$1" ]; then
        echo "directory $(stat -c '%U %a' "$1")"
    elif [ -f "$1" ]; then
        echo "$(stat -c '%U %a' "$1") $(hex_of "$1")"
    else
        echo "nothing"
    fi
}

# A fresh working directory for one case, that nobody and the stranger may use.
new_dir() {
    CASE_DIR="$E2E_TMP/$1"
    mkdir "$CASE_DIR" && chmod 0777 "$CASE_DIR"
}

# start_in DIR COMMAND...: the program (the command's end) started in DIR.
start_in() {
    local dir=$1
    shift
    (
        cd "$dir" || exit 1
        SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN="$E2E_AUDIO_IN" SDL_DISKAUDIOFILE=/dev/null exec "$@"
    ) >"$E2E_TMP/app.log" 2>&1 &
    E2E_APP_PID=$!
}

# --- the live program and a file it cannot read ------------------------------------
# unreadable NAME CAUSE SETUP [PREFIX...]: SETUP makes RTA.DAT in $CASE_DIR;
# the program (run with PREFIX) must say "cannot be read" with CAUSE once,
# in a box and on stderr, end with status 1 on SIGTERM, and leave RTA.DAT
# exactly as SETUP left it.
unreadable() {
    local name=$1 cause=$2 setup=$3
    shift 3
    new_dir "$name"
    "$setup"
    local before lines after
    before=$(describe "$CASE_DIR/RTA.DAT")
    start_in "$CASE_DIR" "$@" "$E2E_PROGRAM"
    e2e_wait_box kestrelan >/dev/null || e2e_fail "$name: no message box; log: $(cat "$E2E_TMP/app.log")"
    lines=$(grep -c 'RTA.DAT' "$E2E_TMP/app.log")
    grep -q "^kestrelan: the settings file RTA.DAT cannot be read ($cause)" "$E2E_TMP/app.log" &&
        [ "$lines" = 1 ] || e2e_fail "$name: stderr is not the one line expected: $(cat "$E2E_TMP/app.log")"
    e2e_stop_app
    [ "$E2E_EXIT_CODE" = 1 ] || e2e_fail "$name: exit code $E2E_EXIT_CODE; log: $(cat "$E2E_TMP/app.log")"
    after=$(describe "$CASE_DIR/RTA.DAT")
    [ "$after" = "$before" ] || e2e_fail "$name: RTA.DAT was '$before', is '$after'"
    e2e_log "$name: box, exit 1, RTA.DAT left as it was ($after)"
}

mode_zero_own() { write_saved "$CASE_DIR/RTA.DAT" && chown nobody:nogroup "$CASE_DIR/RTA.DAT" && chmod 000 "$CASE_DIR/RTA.DAT"; }
others_private() { write_saved "$CASE_DIR/RTA.DAT" && chmod 0600 "$CASE_DIR/RTA.DAT"; }
a_directory() { mkdir "$CASE_DIR/RTA.DAT"; }
io_error() { ln -s /proc/self/mem "$CASE_DIR/RTA.DAT"; }  # a regular file whose start reads EIO

unreadable "ModeZeroAsNobody" "Permission denied" mode_zero_own "${NOBODY[@]}"
unreadable "RootsPrivateFileAsNobody" "Permission denied" others_private "${NOBODY[@]}"
unreadable "Directory" "Is a directory" a_directory
unreadable "InputOutputError" "Input/output error" io_error

# Root reads another owner's private file: it is used, and the save keeps
# its owner and mode.
new_dir "OthersPrivateFileAsRoot"
write_saved "$CASE_DIR/RTA.DAT"
chown nobody:nogroup "$CASE_DIR/RTA.DAT"
chmod 0600 "$CASE_DIR/RTA.DAT"
start_in "$CASE_DIR" "$E2E_PROGRAM"
e2e_wait_window >/dev/null || e2e_fail "as root: no window; log: $(cat "$E2E_TMP/app.log")"
sleep 0.5
e2e_stop_app
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "as root: exit code $E2E_EXIT_CODE; log: $(cat "$E2E_TMP/app.log")"
after=$(describe "$CASE_DIR/RTA.DAT")
[ "$after" = "nobody 600 $SAVED_HEX" ] || e2e_fail "as root: RTA.DAT is '$after'"
e2e_log "OthersPrivateFileAsRoot: read (105 dB), saved as nobody's, mode 600"

# --- --desktop without a folder ----------------------------------------------------------
# no_folder NAME CAUSE COMMAND...: ends by itself within 20 s with status 1
# and CAUSE on stderr, opening no window and making no ./RTA.DAT (one that
# is there is left as it was).
no_folder() {
    local name=$1 cause=$2 status=0
    shift 2
    new_dir "$name"
    write_saved "$CASE_DIR/RTA.DAT" && chmod 0666 "$CASE_DIR/RTA.DAT"
    start_in "$CASE_DIR" "$@"
    local deadline=$((SECONDS + 20))
    while kill -0 "$E2E_APP_PID" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.05
    done
    if kill -0 "$E2E_APP_PID" 2>/dev/null; then
        e2e_stop_app
        e2e_fail "$name: still running after 20 s; log: $(cat "$E2E_TMP/app.log")"
    fi
    wait "$E2E_APP_PID" || status=$?
    E2E_APP_PID=""
    [ "$status" = 1 ] || e2e_fail "$name: exit code $status; log: $(cat "$E2E_TMP/app.log")"
    grep -q "^kestrelan: .*$cause" "$E2E_TMP/app.log" || e2e_fail "$name: stderr says: $(cat "$E2E_TMP/app.log")"
    [ "$(describe "$CASE_DIR/RTA.DAT")" = "root 666 $SAVED_HEX" ] || e2e_fail "$name: ./RTA.DAT is $(describe "$CASE_DIR/RTA.DAT")"
    [ "$(ls "$CASE_DIR")" = RTA.DAT ] || e2e_fail "$name: the folder holds $(ls "$CASE_DIR")"
    e2e_log "$name: exit 1 at once, ./RTA.DAT untouched"
}

long=$(printf 'x%.0s' $(seq 1 5000))
name300=$(printf 'n%.0s' $(seq 1 300))
for run in live analyse; do
    if [ "$run" = live ]; then
        args=(--desktop)
    else
        args=(--analyse "$E2E_TMP/in.wav" --desktop --csv out.csv)
    fi
    no_folder "NoHome-$run" "no folder for the settings" \
        env -u HOME -u XDG_CONFIG_HOME "${STRANGER[@]}" "$E2E_PROGRAM" "${args[@]}"
    no_folder "ConfigHomeTooLong-$run" "too long" \
        env XDG_CONFIG_HOME="/$long" "$E2E_PROGRAM" "${args[@]}"
    no_folder "HomeTooLong-$run" "too long" \
        env -u XDG_CONFIG_HOME HOME="/$long" "$E2E_PROGRAM" "${args[@]}"
    no_folder "FolderNameTooLong-$run" "too long" \
        env XDG_CONFIG_HOME="$E2E_TMP/$name300" "$E2E_PROGRAM" "${args[@]}"
done

# --- the file analysis ----------------------------------------------------------------
# analyse NAME STATUS NAMED SETUP [PREFIX...] -- ARGS...: the analysis of
# in.wav into out.csv in a fresh folder (SETUP run there first) ends with
# STATUS; with 1, one line names NAMED and nothing is written.
analyse() {
    local name=$1 want=$2 named=$3 setup=$4 status=0 prefix=()
    shift 4
    while [ "$1" != -- ]; do
        prefix+=("$1")
        shift
    done
    shift
    new_dir "$name"
    (cd "$CASE_DIR" && "$setup")
    (cd "$CASE_DIR" && "${prefix[@]}" "$E2E_PROGRAM" --analyse "$E2E_TMP/in.wav" --csv out.csv "$@") \
        >"$E2E_TMP/analyse.log" 2>&1 || status=$?
    [ "$status" = "$want" ] || e2e_fail "$name: exit code $status; log: $(cat "$E2E_TMP/analyse.log")"
    if [ "$want" = 1 ]; then
        [ "$(wc -l <"$E2E_TMP/analyse.log")" = 1 ] && grep -qF "kestrelan: $named: " "$E2E_TMP/analyse.log" ||
            e2e_fail "$name: stderr is not one line naming $named: $(cat "$E2E_TMP/analyse.log")"
        [ ! -e "$CASE_DIR/out.csv" ] || e2e_fail "$name: out.csv was written"
    else
        [ -s "$CASE_DIR/out.csv" ] || e2e_fail "$name: no out.csv; log: $(cat "$E2E_TMP/analyse.log")"
    fi
    e2e_log "$name: exit $status"
}
nothing() { :; }
a_dir_named_mine() { mkdir mine.dat; }
mode_zero_here() { write_saved RTA.DAT && chown nobody:nogroup RTA.DAT && chmod 000 RTA.DAT; }

analyse "NoFileAtAll" 0 "" nothing --
analyse "SettingsFileMissing" 1 "mine.dat" nothing -- --settings mine.dat
analyse "SettingsFileADirectory" 1 "mine.dat" a_dir_named_mine -- --settings mine.dat
analyse "SettingsFileADevice" 1 "/dev/null" nothing -- --settings /dev/null
analyse "SettingsFileInputOutputError" 1 "/proc/self/mem" nothing -- --settings /proc/self/mem
analyse "SettingsFileModeZeroAsNobody" 1 "RTA.DAT" mode_zero_here "${NOBODY[@]}" -- --settings RTA.DAT
analyse "WorkingDirectoryFileModeZeroAsNobody" 1 "RTA.DAT" mode_zero_here "${NOBODY[@]}" --

# --- the terminal meter: the same refusals, before it listens ------------------------
# meter NAME NAMED SETUP [PREFIX...] -- ARGS...: --meter in a fresh folder
# (SETUP run there first) ends at once with status 1 and one line naming
# NAMED: no levels at a calibration the user never set.
meter() {
    local name=$1 named=$2 setup=$3 status=0 prefix=()
    shift 3
    while [ "$1" != -- ]; do
        prefix+=("$1")
        shift
    done
    shift
    new_dir "meter-$name"
    (cd "$CASE_DIR" && "$setup")
    (cd "$CASE_DIR" && timeout 20 "${prefix[@]}" "$E2E_PROGRAM" --meter "$@") \
        >"$E2E_TMP/meter.out" 2>"$E2E_TMP/meter.err" || status=$?
    [ "$status" = 1 ] || e2e_fail "meter-$name: exit code $status; stderr: $(cat "$E2E_TMP/meter.err")"
    [ ! -s "$E2E_TMP/meter.out" ] || e2e_fail "meter-$name: it printed $(head -c 200 "$E2E_TMP/meter.out")"
    [ "$(wc -l <"$E2E_TMP/meter.err")" = 1 ] &&
        grep -qF "kestrelan: $named: the settings file cannot be read (" "$E2E_TMP/meter.err" ||
        e2e_fail "meter-$name: stderr is not one line naming $named: $(cat "$E2E_TMP/meter.err")"
    e2e_log "meter-$name: exit 1, $(cat "$E2E_TMP/meter.err")"
}
meter "SettingsFileMissing" "mine.dat" nothing -- --settings mine.dat
meter "SettingsFileADirectory" "mine.dat" a_dir_named_mine -- --settings mine.dat
meter "WorkingDirectoryFileModeZeroAsNobody" "RTA.DAT" mode_zero_here "${NOBODY[@]}" --
e2e_log "passed"
