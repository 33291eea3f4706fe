#!/usr/bin/env bash
# Tries the README's two commands on a fresh machine: builds a minimal
# Debian 12 root with mmdebstrap from the package sources this machine is
# configured with, clones the committed HEAD of this repository into it, and
# runs there
#   tools/setup.sh run    under a private Xvfb until the window appears,
#                         then SIGTERM;
#   tools/setup.sh test
# It prints the closing lines of each and removes the root. Needs root (for
# the chroot) and mmdebstrap; takes a while (every package is downloaded).
#   tools/fresh_check.sh [--keep]     --keep leaves the root for a look
# Exits 0 when both commands did what the README says.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
keep=0
[ "${1:-}" = "--keep" ] && keep=1

if [ "$(id -u)" -ne 0 ]; then
    echo "fresh_check: needs root (it builds and enters a chroot)" >&2
    exit 2
fi
if ! command -v mmdebstrap >/dev/null 2>&1; then
    echo "fresh_check: needs mmdebstrap (apt-get install mmdebstrap)" >&2
    exit 2
fi

# The package sources this machine already uses, passed to mmdebstrap as
# files (it pastes each into the new root's apt configuration).
sources=()
[ -s /etc/apt/sources.list ] && grep -qE '^[[:space:]]*deb ' /etc/apt/sources.list &&
    sources+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$f" ] && sources+=("$f")
done
if [ ${#sources[@]} -eq 0 ]; then
    echo "fresh_check: no package sources in /etc/apt" >&2
    exit 2
fi

# The commit tried is the one checked out when the check starts.
head=$(git -C "$repo" rev-parse HEAD)

work=$(mktemp -d "${TMPDIR:-/var/tmp}/kestrelan-fresh.XXXXXX")
root="$work/root"
log_setup="$work/mmdebstrap.log"
cleanup() {
    if [ "$keep" -eq 1 ]; then
        echo "fresh_check: root kept at $root"
    else
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT

echo "== fresh_check: a minimal Debian 12 root in $root"
# minbase: the essential packages and apt, as small as a Debian system comes;
# the keyring and certificates let apt inside the root check what it fetches.
if ! mmdebstrap --variant=minbase --include=debian-archive-keyring,ca-certificates \
    bookworm "$root" "${sources[@]}" >"$log_setup" 2>&1; then
    tail -n 20 "$log_setup"
    echo "fresh_check: mmdebstrap failed" >&2
    exit 1
fi

echo "== fresh_check: clone of $head"
git clone --quiet --no-hardlinks "$repo" "$root/root/kestrelan"
git -C "$root/root/kestrelan" checkout --quiet --detach "$head"

# The commands run as root inside the root, in a mount namespace of their
# own (so nothing stays mounted when they end), with the file systems a
# booted machine has, and an environment as plain as a login's.
cat >"$root/root/fresh_run.sh" <<'EOF'
#!/bin/bash
cd /root/kestrelan
case "$1" in
test)
    tools/setup.sh test
    ;;
run)
    # The harness's own X server: the run command needs a display, as on a
    # desktop. Installing it here does what the test command's setup does.
    if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -qq --no-install-recommends xvfb xauth xdotool >/dev/null
    fi
    Xvfb :57 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY=:57
    for _ in $(seq 1 200); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
    tools/setup.sh run &
    app=$!
    # The build comes first: wait up to 30 minutes for the window.
    found=0
    for _ in $(seq 1 18000); do
        if xdotool search --name '^Kestrelan \(v1\.0\)$' >/dev/null 2>&1; then found=1; break; fi
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
    done
    if [ "$found" -eq 1 ]; then
        echo "fresh_check: the window appeared: $(xdotool search --name '^Kestrelan' getwindowname %@ 2>/dev/null | head -n 1)"
    else
        echo "fresh_check: no window appeared"
    fi
    kill -TERM "$app" 2>/dev/null
    status=0
    for _ in $(seq 1 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$app" 2>/dev/null; then
        echo "fresh_check: still running 30 s after SIGTERM"
        kill -KILL "$app"
        status=1
    fi
    wait "$app"
    rc=$?
    echo "fresh_check: exit status after SIGTERM: $rc"
    [ -f RTA.DAT ] && echo "fresh_check: RTA.DAT holds $(stat -c %s RTA.DAT) bytes"
    kill "$xvfb" 2>/dev/null
    [ "$found" -eq 1 ] && [ "$rc" -eq 0 ] && [ "$status" -eq 0 ]
    ;;
esac
EOF
chmod +x "$root/root/fresh_run.sh"

in_root() {  # in_root COMMAND: runs fresh_run.sh COMMAND in the root
    unshare --mount --propagation private --pid --fork --kill-child -- /bin/sh -c '
        r=$1; shift
        mount -t proc proc "$r/proc"
        mount -t sysfs sys "$r/sys"
        mount --rbind /dev "$r/dev"
        mount -t tmpfs -o mode=1777 shm "$r/dev/shm"
        mount -t tmpfs -o mode=1777 tmp "$r/tmp"
        mount -t tmpfs -o mode=755 run "$r/run"
        exec chroot "$r" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb \
            /root/fresh_run.sh "$@"' sh "$root" "$@"
}

result=0
for cmd in run test; do
    echo "== fresh_check: tools/setup.sh $cmd"
    rc=0
    in_root "$cmd" >"$work/$cmd.log" 2>&1 || rc=$?
    cp "$work/$cmd.log" "${TMPDIR:-/var/tmp}/kestrelan-fresh-$cmd.log"
    # The closing lines, without the sound library's complaints about a
    # machine that has no sound card.
    grep -v '^ALSA lib ' "$work/$cmd.log" | tail -n "$([ "$cmd" = test ] && echo 12 || echo 5)"
    echo "-- tools/setup.sh $cmd: status $rc (whole log: ${TMPDIR:-/var/tmp}/kestrelan-fresh-$cmd.log)"
    [ "$rc" -eq 0 ] || result=1
done
exit $result
