#!/usr/bin/env python3
"""The room acoustics of an impulse response in numpy/scipy, the yardstick of
tools/room_speed.sh: the same steps as `kestrelan --room` (octaves 63 Hz to
8 kHz and thirds 50 Hz to 10 kHz through sixth-order Butterworth band passes,
A and Z; each band filtered time-reversed, squared; onset 20 dB below the
peak; Lundeby's noise floor and crossing; Schroeder's integral with the
noise taken off and the tail added; EDT, T20, T30 by least squares; C50,
C80, D50, Ts), written the way a numpy user would, vectorised.

    room_reference.py IR.wav OUT.csv

Prints the seconds the analysis took (reading the file and writing the
table included, importing numpy and scipy not) on stdout.
"""
import sys
import time

import numpy as np
import scipy.io.wavfile
import scipy.signal


def interval_levels(e, length):
    n = len(e) // length
    means = e[: n * length].reshape(n, length).mean(axis=1)
    return 10 * np.log10(np.maximum(means, 1e-300))


def fit_levels(levels, length, top, hi, lo):
    i = top
    while i < len(levels) and levels[i] > hi:
        i += 1
    j = i
    while j < len(levels) and levels[j] >= lo:
        j += 1
    if j - i < 2:
        return None
    x = (np.arange(i, j) + 0.5) * length
    b, a = np.polyfit(x, levels[i:j], 1)
    return (a, b) if b < 0 else None


def decay(e, rate, band_hz):
    peak = e.max()
    if peak <= 0:
        return None
    onset = int(np.argmax(e >= peak * 0.01))
    e = e[onset:]
    n = len(e)
    first = min(0.05, max(0.01, 4 / band_hz)) if band_hz else 0.01
    shortest = max(1, round((max(0.001, 2 / band_hz) if band_hz else 0.001) * rate))
    length = max(1, round(first * rate))
    levels = interval_levels(e, length)
    tenth = max(1, int(0.1 * n))
    noise = 10 * np.log10(max(e[n - tenth:].mean(), 1e-300))
    top = int(np.argmax(levels))
    line = fit_levels(levels, length, top, levels[top] + 1, noise + 10)
    if line is None:
        return None
    crossing = min(n, max(length, (noise - line[0]) / line[1]))
    for _ in range(5):
        length = max(shortest, int(10 / -line[1] / 5))
        levels = interval_levels(e, length)
        start = int(min(n - tenth, crossing + 10 / -line[1]))
        noise = 10 * np.log10(max(e[start:].mean(), 1e-300))
        top = int(np.argmax(levels))
        late = fit_levels(levels, length, top, min(levels[top] + 1, noise + 25), noise + 5)
        if late is None:
            break
        line = late
        nxt = min(n, max(length, (noise - line[0]) / line[1]))
        settled = abs(nxt - crossing) < length
        crossing = nxt
        if settled:
            break
    levels = interval_levels(e, length)
    pnr = levels.max() - noise
    m = max(1, min(n, int(crossing)))
    k = -line[1] * np.log(10) / 10
    tail = 10 ** ((line[0] + line[1] * m) / 10) / k
    noise_e = 10 ** (noise / 10)
    s = np.cumsum((e[:m] - noise_e)[::-1])[::-1] + tail
    s = np.maximum.accumulate(np.maximum(s, tail)[::-1])[::-1]
    total = s[0]
    curve = 10 * np.log10(s / total)
    available = -(pnr - 10)
    out = {"pnr": pnr}
    for name, hi, lo in (("edt", 0, -10), ("t20", -5, -25), ("t30", -5, -35)):
        bottom = max(lo, available)
        idx = np.nonzero((curve <= hi) & (curve >= bottom))[0]
        if hi - bottom < 5 or len(idx) < 2:
            out[name] = float("nan")
            continue
        slope = np.polyfit(idx, curve[idx], 1)[0] * rate
        out[name] = -60 / slope
    def after(t):
        i = round(t * rate)
        return s[i] if i < m else tail * np.exp(-k * (i - m))
    a50, a80 = after(0.05), after(0.08)
    out["c50"] = 10 * np.log10((total - a50) / a50)
    out["c80"] = 10 * np.log10((total - a80) / a80)
    out["d50"] = (total - a50) / total
    moment = np.dot(np.arange(m), e[:m] - noise_e) + tail * (m + 1 / k)
    out["ts"] = moment / total / rate
    return out


def a_weighting(rate):
    f1, f2, f3, f4 = 20.598997, 107.65265, 737.86223, 12194.217
    p = [-2 * np.pi * f for f in (f4, f4, f3, f2, f1, f1)]
    z, pz, k = scipy.signal.bilinear_zpk([0, 0, 0, 0], p, 1.0, rate)
    sos = scipy.signal.zpk2sos(z, pz, k)
    w, h = scipy.signal.sosfreqz(sos, [1000.0], fs=rate)
    sos[0, :3] /= abs(h[0])
    return sos


def main():
    ir_path, out_path = sys.argv[1], sys.argv[2]
    start = time.perf_counter()
    rate, x = scipy.io.wavfile.read(ir_path)
    if x.ndim > 1:
        x = x[:, 0]
    x = x.astype(np.float64) / (32768.0 if x.dtype == np.int16 else 1.0)
    bands = []
    g = 10 ** 0.3
    for kind, b, lo, hi in (("octave", 1, -4, 3), ("third", 3, -13, 10)):
        for i in range(lo, hi + 1):
            fm = 1000 * g ** (i / b)
            edges = [fm * g ** (-0.5 / b), fm * g ** (0.5 / b)]
            if edges[1] > 0.45 * rate:
                continue
            sos = scipy.signal.butter(3, edges, btype="bandpass", fs=rate, output="sos")
            bands.append((kind, fm, sos))
    rows = []
    reversed_x = x[::-1]
    for kind, fm, sos in bands:
        y = scipy.signal.sosfilt(sos, reversed_x)[::-1]
        rows.append((kind, fm, decay(y * y, rate, fm)))
    y = scipy.signal.sosfilt(a_weighting(rate), reversed_x)[::-1]
    rows.append(("A", 0, decay(y * y, rate, 0)))
    rows.append(("Z", 0, decay(x * x, rate, 0)))
    with open(out_path, "w") as f:
        f.write("kind,mid_hz,edt_s,t20_s,t30_s,c50_db,c80_db,d50,ts_ms,peak_to_noise_db\n")
        for kind, fm, d in rows:
            if d is None:
                f.write(f"{kind},{fm:.2f},,,,,,,,\n")
                continue
            f.write(f"{kind},{fm:.2f},{d['edt']:.3f},{d['t20']:.3f},{d['t30']:.3f},"
                    f"{d['c50']:.2f},{d['c80']:.2f},{d['d50']:.3f},{1000 * d['ts']:.1f},"
                    f"{d['pnr']:.1f}\n")
    print(f"{time.perf_counter() - start:.4f}")


if __name__ == "__main__":
    main()
