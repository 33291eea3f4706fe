# Shared by the scripts that time the program beside sox on one file
# (analyse_speed.sh, levels_speed.sh). Source it with `program`, `minutes`,
# `rate` and `core` set.

# speed_setup NAME: checks the tools and the program (exit 2 without them),
# makes the temporary folder `tmp` (removed at exit) and in it `wav`, a
# stereo 16-bit WAV of pink noise, `minutes` long at `rate`.
speed_setup() {
    local name=$1 tool
    for tool in sox taskset /usr/bin/time; do
        command -v "$tool" >/dev/null || { echo "$name: $tool is needed" >&2; exit 2; }
    done
    [ -x "$program" ] || { echo "$name: no program at $program" >&2; exit 2; }
    tmp=$(mktemp -d /tmp/kestrelan-speed-XXXXXX)
    trap 'rm -rf "$tmp"' EXIT
    wav=$tmp/recording.wav
    sox -R -D -n -r "$rate" -c 2 -b 16 "$wav" synth $((minutes * 60)) pinknoise vol 0.3
    echo "file: $(du -m "$wav" | cut -f1) MB, $minutes min, $rate Hz stereo 16-bit"
}

# run NAME COMMAND...: one timed run on `core`; appends "seconds kilobytes"
# to $tmp/NAME
run() {
    local name=$1
    shift
    /usr/bin/time -f "%e %M" -o "$tmp/time" taskset -c "$core" "$@" >/dev/null
    cat "$tmp/time" >>"$tmp/$name"
}
