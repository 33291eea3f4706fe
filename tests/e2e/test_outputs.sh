#!/usr/bin/env bash
# The file analysis' outputs, attacked the way a shell user can: each row is
# a run of the real program and the sound outcome. Outputs that would land
# on the recording (redirections included) are refused before a byte is
# written; a replaced file keeps its permissions (and, run by root, its
# owner); the two outputs appear together or not at all; a write that fails
# at the very end is exit 1 with the cause and nothing published; names as
# long as the folder takes work; the spectrograph's row spool uses TMPDIR and
# names it when it fails; and what stopped runs left is swept by the next.
# No display is needed.
. "$(dirname "$0")/lib.sh"
E2E_PROGRAM=$(readlink -f "${1:?usage: $0 PROGRAM}")
[ -x "$E2E_PROGRAM" ] || e2e_fail "program $1 not found"
e2e_require sox cmp stat
E2E_TMP=$(mktemp -d /tmp/kestrelan-outputs-XXXXXX)
chmod 755 "$E2E_TMP"
cd "$E2E_TMP" || e2e_fail "no scratch folder"
unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C
K=$E2E_PROGRAM

sox -R -D -n -r 44100 -c 2 -b 16 tone.wav synth 1 sine 1000 || e2e_fail "sox"
failures=0
row_fail() {
    e2e_log "FAIL [$row]: $*"
    failures=$((failures + 1))
}
# fresh: a folder of its own for the row, with in.wav in it.
fresh() {
    row=$1
    rm -rf "$E2E_TMP/row" && mkdir "$E2E_TMP/row" && chmod 777 "$E2E_TMP/row" && cd "$E2E_TMP/row" &&
        cp ../tone.wav in.wav && cp ../tone.wav original.wav
}
# names: what the row's folder holds, sorted, on one line.
names() { ls -A | sort | tr '\n' ' '; }
# expect_failed STATUS STDERR WHAT: exit 1, one line naming WHAT.
expect_failed() {
    [ "$1" = 1 ] || row_fail "exit status $1, not 1; stderr: $2"
    [ "$(printf '%s\n' "$2" | wc -l)" = 1 ] || row_fail "not one line: $2"
    case "$2" in *"$3"*) ;; *) row_fail "stderr does not say '$3': $2" ;; esac
}

# --- outputs that would land on the recording ----------------------------------------------
# The redirection opens in.wav for the program; only what is open can tell.
for attack in "csv-:1<>" "csv-:>>" "png-:1<>" "png-:>>" "pngdevstdout:1<>" "csvdevfd1:>>"; do
    out=${attack%%:*} redir=${attack#*:}
    case $out in
    csv-) opts=(--csv -) ;;
    png-) opts=(--png -) ;;
    pngdevstdout) opts=(--png /dev/stdout) ;;
    csvdevfd1) opts=(--csv /dev/fd/1) ;;
    esac
    fresh "${opts[*]} $redir in.wav"
    # Not in a command substitution: bash 5.2 drops the 1<> there.
    if [ "$redir" = "1<>" ]; then
        "$K" --analyse in.wav "${opts[@]}" 1<>in.wav 2>"$E2E_TMP/err.txt"
    else
        "$K" --analyse in.wav "${opts[@]}" >>in.wav 2>"$E2E_TMP/err.txt"
    fi
    expect_failed $? "$(cat "$E2E_TMP/err.txt")" "is the file being analysed"
    cmp -s in.wav original.wav || row_fail "in.wav was changed"
    [ "$(names)" = "in.wav original.wav " ] || row_fail "left: $(names)"
done

fresh "--csv - --png /dev/stdout: one file"
err=$("$K" --analyse in.wav --csv - --png /dev/stdout 2>&1 >out.bin)
expect_failed $? "$err" "is also the --csv output"
[ -s out.bin ] && row_fail "wrote $(stat -c %s out.bin) bytes"

# --- a replaced file keeps its permissions (and owner, for root) -----------------------
fresh "a replaced file keeps its mode"
echo old >out.csv && chmod 600 out.csv
echo old >out.png && chmod 640 out.png
err=$("$K" --analyse in.wav --csv out.csv --png out.png 2>&1) || row_fail "exit $?: $err"
[ "$(stat -c %a out.csv)" = 600 ] || row_fail "out.csv is now $(stat -c %a out.csv)"
[ "$(stat -c %a out.png)" = 640 ] || row_fail "out.png is now $(stat -c %a out.png)"
[ "$(head -c 3 out.csv)" = old ] && row_fail "out.csv was not replaced"
if [ "$(id -u)" = 0 ]; then
    fresh "root replacing a user's file leaves it theirs"
    echo old >out.csv && chown nobody:nogroup out.csv && chmod 640 out.csv
    err=$("$K" --analyse in.wav --csv out.csv 2>&1) || row_fail "exit $?: $err"
    [ "$(stat -c %U:%a out.csv)" = nobody:640 ] || row_fail "out.csv is $(stat -c %U:%a out.csv)"
fi

# --- both outputs or neither ----------------------------------------------------------------
# A sticky folder where out.png is root's: an unprivileged user may write
# the folder but not rename onto that file, so the PNG fails after the CSV
# was written out.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    fresh "the PNG cannot be put in place: no CSV either"
    mkdir sticky && chmod 1777 sticky && echo theirs >sticky/out.png && chmod 644 sticky/out.png
    echo old >sticky/out.csv && chown nobody sticky/out.csv
    err=$(setpriv --reuid=nobody --regid=nogroup --clear-groups \
        "$K" --analyse in.wav --csv sticky/out.csv --png sticky/out.png 2>&1)
    expect_failed $? "$err" "sticky/out.png: cannot be written (Operation not permitted)"
    [ "$(cat sticky/out.csv)" = old ] || row_fail "out.csv was replaced"
    [ "$(cat sticky/out.png)" = theirs ] || row_fail "out.png was replaced"
    [ "$(cd sticky && names)" = "out.csv out.png " ] || row_fail "left: $(cd sticky && names)"
else
    e2e_log "skipped the sticky-folder row: needs root and setpriv"
fi

# --- a write that fails at the very end -------------------------------------------------------
# A small table fits in the output buffer: the failure comes with the last flush.
fresh "--csv /dev/full"
err=$("$K" --analyse in.wav --csv /dev/full --png out.png 2>&1)
expect_failed $? "$err" "/dev/full: write failed (No space left on device)"
[ "$(names)" = "in.wav original.wav " ] || row_fail "left: $(names)"
fresh "--png /dev/full"
err=$("$K" --analyse in.wav --csv out.csv --png /dev/full 2>&1)
expect_failed $? "$err" "/dev/full: PNG output failed"
[ "$(names)" = "in.wav original.wav " ] || row_fail "left: $(names)"

# A small file system of its own (a private mount namespace, so nothing
# stays mounted): the disk fills while the outputs are written.
if unshare -m true 2>/dev/null; then
    fresh "a full disk under the outputs"
    mkdir small
    result=$(unshare -m sh -c '
        mount -t tmpfs -o size=64k tmpfs small || { echo 77; exit; }
        echo old >small/out.csv
        "$1" --analyse in.wav --csv small/out.csv --png small/out.png 2>err.txt
        echo "$? $(cat small/out.csv) $(ls -A small | sort | tr "\n" " ")"' sh "$K")
    case $result in
    77*) e2e_log "skipped the full-disk row: no tmpfs can be mounted" ;;
    *)
        err=$(cat err.txt)
        expect_failed "${result%% *}" "$err" "No space left on device"
        [ "${result#* }" = "old out.csv " ] || row_fail "the small disk holds: ${result#* }"
        ;;
    esac
else
    e2e_log "skipped the full-disk rows: no mount namespace"
fi

# --- names as long as the folder takes ----------------------------------------------------------
fresh "255-byte names"
long=$(printf 'n%.0s' $(seq 1 251))
err=$("$K" --analyse in.wav --csv "$long.csv" --png "$long.png" 2>&1) || row_fail "exit $?: $err"
[ -s "$long.csv" ] && [ -s "$long.png" ] || row_fail "left: $(names | cut -c 1-80)..."
[ "$(ls -A | wc -l)" = 4 ] || row_fail "$(ls -A | wc -l) names, not 4"
fresh "a path of 4094 bytes"
deep=$PWD
while [ ${#deep} -lt 3900 ]; do deep=$deep/$(printf 'd%.0s' $(seq 1 150)); done
mkdir -p "$deep"
target=$deep/$(printf 'f%.0s' $(seq 1 $((4094 - ${#deep} - 1))))
[ ${#target} = 4094 ] || row_fail "the test made a path of ${#target} bytes"
err=$("$K" --analyse in.wav --csv "$target" 2>&1) || row_fail "exit $?: ${err: -80}"
[ -s "$target" ] || row_fail "no table at the long path"
[ "$(ls -A "$deep" | wc -l)" = 1 ] || row_fail "$(ls -A "$deep" | wc -l) names beside it"

# --- the spectrograph's row spool -----------------------------------------------------------------
fresh "TMPDIR that does not exist"
err=$(TMPDIR=/nonexistent/spool "$K" --analyse in.wav --scale spectrograph --png out.png 2>&1)
expect_failed $? "$err" "out.png: cannot keep the picture's rows in /nonexistent/spool"
[ "$(names)" = "in.wav original.wav " ] || row_fail "left: $(names)"
if unshare -m true 2>/dev/null; then
    fresh "TMPDIR on a full disk"
    mkdir spool
    sox -R -D -n -r 44100 -c 2 -b 16 in.wav synth 10 sine 1000
    status=$(unshare -m sh -c '
        mount -t tmpfs -o size=16k tmpfs spool || { echo 77; exit; }
        TMPDIR=$PWD/spool "$1" --analyse in.wav --scale spectrograph --png out.png 2>err.txt
        echo $?' sh "$K")
    if [ "$status" = 77 ]; then
        e2e_log "skipped the full spool row: no tmpfs can be mounted"
    else
        expect_failed "$status" "$(cat err.txt)" \
            "out.png: no room for the picture's rows in $PWD/spool (No space left on device)"
        [ -e out.png ] && row_fail "out.png was published"
    fi
fi
# --- what stopped runs left is swept ---------------------------------------------------------------
# Temporary names of a process that has ended, an hour old: the next run
# that publishes beside them removes them (and nothing else).
fresh "leftovers of ended runs are swept"
sh -c 'exit 0' &
dead=$!
wait $dead
long=$(printf 'n%.0s' $(seq 1 251))
cut=$(printf '%s' "$long.csv" | cut -c 1-$((255 - ${#dead} - 7)))
for name in "out.csv.$dead.0.new" "out.png.$dead.3.new" "$cut.$dead.0.new" "other.csv.$dead.0.new"; do
    echo stale >"$name" && touch -d '1 hour ago' "$name"
done
[ ${#cut} -lt 255 ] && [ "$(printf '%s' "$cut.$dead.0.new" | wc -c)" = 255 ] ||
    row_fail "the test made a leftover name of the wrong length"
"$K" --analyse in.wav --csv out.csv --png out.png && "$K" --analyse in.wav --csv "$long.csv" ||
    row_fail "exit $?"
# (out.csv's metadata sidecar lies beside it; the long name's would be too long)
[ "$(names)" = "in.wav $long.csv original.wav other.csv.$dead.0.new out.csv out.csv-metadata.json out.png " ] ||
    row_fail "left: $(names)"

cd /
[ "$failures" = 0 ] || e2e_fail "$failures rows failed"
e2e_log "passed"
