# Shared by the scripts that run jaaa beside the program (compare_peer.sh,
# cost_floor.sh): finding peers.sh, and starting and stopping its run; and
# by those that measure a process beside the program (measure_cost.sh too):
# task_ns.
# Source it with `root` set to the clone.

peers_pid=""  # the peers.sh run, while there is one

# peers_find: sets `peers` to peers.sh: PEERS_SH, else shared/tools/peers.sh
# beside this clone (where CI puts it) or beside the folder that holds it;
# without it, says so and exits 2.
peers_find() {
    peers=${PEERS_SH:-}
    if [ -z "$peers" ]; then
        peers=$root/../shared/tools/peers.sh
        [ -r "$peers" ] || peers=$root/../../shared/tools/peers.sh
    fi
    [ -r "$peers" ] || {
        echo "$(basename "$0"): needs peers.sh (set PEERS_SH, or put shared/tools/peers.sh beside the clone); not found at '$peers'" >&2
        exit 2
    }
}

# descendants PID: every process below PID, one pid a line.
descendants() {
    local c
    for c in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
        echo "$c"
        descendants "$c"
    done
}

# peers_start SECONDS LOG SHOT: runs jaaa through peers.sh for SECONDS;
# `peers_pid` is that run.
peers_start() {
    bash "$peers" -t "$1" -o "$3" jaaa >"$2" 2>&1 &
    peers_pid=$!
}

# peers_jaaa LOG: jaaa's pid once it hears its tone, else empty.
peers_jaaa() {
    local p
    grep -q "connected after" "$1" || return 0
    for p in $(descendants "$peers_pid"); do
        [ "$(cat /proc/"$p"/comm 2>/dev/null)" = jaaa ] && echo "$p"
    done
}

# peers_setup: the processes of jaaa's whole setup, as peers.sh counts them
# in its setup_cpu_pct: jaaa, its Xvfb, the JACK server and the tone client
# jsine; space separated.
peers_setup() {
    local p c list=""
    for p in $(descendants "$peers_pid"); do
        c=$(cat /proc/"$p"/comm 2>/dev/null)
        case $c in jaaa | Xvfb | jackd | jsine) list="$list $p" ;; esac
    done
    echo "${list# }"
}

# peers_stop: stops the peers.sh run: its cleanup stops what it started (the
# peer, JACK, Xvfb) once its current sleep ends, which is cut short.
peers_stop() {
    [ -n "${peers_pid:-}" ] || return 0
    local p i
    kill -TERM "$peers_pid" 2>/dev/null
    for i in $(seq 1 100); do
        kill -0 "$peers_pid" 2>/dev/null || break
        for p in $(cat /proc/"$peers_pid"/task/*/children 2>/dev/null); do
            [ "$(cat /proc/"$p"/comm 2>/dev/null)" = sleep ] && kill -TERM "$p" 2>/dev/null
        done
        sleep 0.1
    done
    kill -0 "$peers_pid" 2>/dev/null && kill -KILL "$peers_pid" 2>/dev/null
    wait "$peers_pid" 2>/dev/null
    peers_pid=""
}

# task_ns PID: time on a processor of all the process's threads, in ns
# (/proc/PID/task/*/schedstat).
task_ns() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%.0f\n", t }'
}
