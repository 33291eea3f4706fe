#!/usr/bin/env bash
# How fast a reader gets the file analysis's per-bin levels: the same run
# written as a CSV (--csv) and as a NumPy matrix (--npy), then loaded side
# by side, each in a fresh Python process, several rounds in turn:
#     pandas.read_csv(OUT.csv)      the table as pandas reads it
#     numpy.load(OUT.npy)           the frames x bins float32 matrix
# The best wall time of each counts, with its peak resident size (the
# process's, less the same process's before the load). Prints the sizes of
# the files, the times, the ratio (npy / csv) and the memories; exits 1 when
# the matrix does not load in under a tenth of the CSV's time.
#   tools/table_load_time.sh [PROGRAM]     default build/kestrelan
# Environment: MINUTES (default 10), ROUNDS (default 3), SCALE (default
# linear), PYTHON (default /usr/bin/python3, Debian's, with python3-numpy
# and python3-pandas).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/kestrelan}
minutes=${MINUTES:-10}
rounds=${ROUNDS:-3}
scale=${SCALE:-linear}
py=${PYTHON:-/usr/bin/python3}
command -v sox >/dev/null || { echo "table_load_time: sox is needed" >&2; exit 2; }
"$py" -c 'import numpy, pandas' 2>/dev/null ||
    { echo "table_load_time: $py with numpy and pandas is needed" >&2; exit 2; }
[ -x "$program" ] || { echo "table_load_time: no program at $program" >&2; exit 2; }
tmp=$(mktemp -d /tmp/kestrelan-load-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
sox -R -D -n -r 44100 -c 2 -b 16 "$tmp/recording.wav" synth $((minutes * 60)) pinknoise vol 0.3
"$program" --analyse "$tmp/recording.wav" --scale "$scale" --settings none \
    --csv "$tmp/levels.csv" --npy "$tmp/levels.npy"
# One load in a fresh process: "seconds peak_kb shape".
load() {
    "$py" - "$1" "$2" <<'PY'
import resource, sys, time
kind, path = sys.argv[1], sys.argv[2]
import numpy, pandas
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
data = pandas.read_csv(path) if kind == "csv" else numpy.load(path)
seconds = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
print("%.4f %d %s" % (seconds, peak, "x".join(str(n) for n in data.shape)))
PY
}
best_csv=""
best_npy=""
for _ in $(seq "$rounds"); do
    read -r t m s_csv < <(load csv "$tmp/levels.csv")
    if [ -z "$best_csv" ] || awk -v a="$t" -v b="${best_csv%% *}" 'BEGIN { exit !(a < b) }'; then
        best_csv="$t $m"
    fi
    read -r t m s_npy < <(load npy "$tmp/levels.npy")
    if [ -z "$best_npy" ] || awk -v a="$t" -v b="${best_npy%% *}" 'BEGIN { exit !(a < b) }'; then
        best_npy="$t $m"
    fi
done
csv_mb=$(( $(stat -c %s "$tmp/levels.csv") / 1000000 ))
npy_mb=$(( $(stat -c %s "$tmp/levels.npy") / 1000000 ))
read -r tc mc <<<"$best_csv"
read -r tn mn <<<"$best_npy"
ratio=$(awk -v a="$tn" -v b="$tc" 'BEGIN { printf "%.4f", a / b }')
echo "$minutes min, $scale scale: CSV $csv_mb MB ($s_csv), npy $npy_mb MB ($s_npy)"
echo "pandas.read_csv: $tc s, +$((mc / 1000)) MB; numpy.load: $tn s, +$((mn / 1000)) MB; ratio $ratio"
awk -v r="$ratio" 'BEGIN { exit !(r < 0.1) }'
