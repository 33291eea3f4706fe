"""The yardstick of tools/measure_speed.sh: the measurement's steps in numpy
and scipy, on the same two files the program measures.

    python3 tools/measure_speed.py RESPONSE.wav REFERENCE.wav OUTDIR

Reads both files; finds the delay from the cross-correlation (through one
FFT of both, refined by a parabola through the peak); takes it out in the
frequency domain; H1 and coherence by Welch averaging (Hann, 16384, 75 %
overlap, scipy.signal.csd / welch); magnitude, phase, group delay; the
impulse response by deconvolution with the sweep's regularised inverse;
harmonics 2 to 5 from windows around L ln(k) before it, 1/12 octave apart;
writes the transfer and distortion tables and the impulse response.
"""
import sys

import numpy as np
import scipy.fft
import scipy.io.wavfile
import scipy.signal


def read(path):
    rate, data = scipy.io.wavfile.read(path)
    data = data.astype(np.float64)
    if data.ndim > 1:
        data = data[:, 0]
    return rate, data


def main():
    response_path, reference_path, out = sys.argv[1:4]
    rate, y = read(response_path)
    _, x = read(reference_path)
    n = scipy.fft.next_fast_len(len(x) + len(y), real=True)
    xb = scipy.fft.rfft(x, n)
    yb = scipy.fft.rfft(y, n)
    r = scipy.fft.irfft(np.conj(xb) * yb, n)
    p = int(np.argmax(np.abs(r)))
    a, b, c = r[p - 1], r[p], r[(p + 1) % n]
    frac = 0.5 * (a - c) / (a - 2 * b + c)
    delay = (p if p < len(y) else p - n) + frac
    k = np.arange(len(yb))
    aligned = scipy.fft.irfft(yb * np.exp(2j * np.pi * k * delay / n), n)[: len(x)]
    fft = 16384
    f, pxy = scipy.signal.csd(x, aligned, rate, "hann", fft, 3 * fft // 4)
    _, pxx = scipy.signal.welch(x, rate, "hann", fft, 3 * fft // 4)
    _, pyy = scipy.signal.welch(aligned, rate, "hann", fft, 3 * fft // 4)
    h = pxy / np.maximum(pxx, 1e-300)
    coherence = np.abs(pxy) ** 2 / np.maximum(pxx * pyy, 1e-300)
    phase = np.angle(h)
    group = -np.gradient(np.unwrap(phase), 2 * np.pi * (f[1] - f[0])) * 1000.0
    keep = pxx > pxx.max() * 1e-10
    table = np.column_stack([f, 20 * np.log10(np.abs(h) + 1e-300), np.degrees(phase), group, coherence])
    np.savetxt(out + "/transfer.csv", table[keep], delimiter=",", fmt="%.6g",
               header="freq_hz,magnitude_db,phase_deg,group_delay_ms,coherence", comments="")
    # The sweep's deconvolution and its harmonics.
    floor = 1e-9 * np.max(np.abs(xb) ** 2)
    ir = scipy.fft.irfft(yb * np.conj(xb) / (np.abs(xb) ** 2 + floor)
                         * np.exp(2j * np.pi * k * delay / n), n)
    f1, f2, seconds = 20.0, 20000.0, len(x) / rate
    l = seconds / np.log(f2 / f1) * rate
    scipy.io.wavfile.write(out + "/ir.wav", rate, ir[: 2 * rate].astype(np.float32))
    spectra = []
    for order in range(1, 6):
        before = int(0.1 * l * np.log((order + 1) / order))
        after = int(0.9 * l * np.log(2 if order == 1 else order / (order - 1)))
        centre = 0 if order == 1 else n - int(round(l * np.log(order)))
        piece = np.take(ir, np.arange(centre - before, centre + after), mode="wrap")
        size = scipy.fft.next_fast_len(len(piece), real=True)
        spectra.append((np.abs(scipy.fft.rfft(piece, size)) ** 2, rate / size))
    rows = []
    hz = f1 * 2 ** (1 / 12)
    while 2 * hz <= f2 / 2 ** (1 / 6):
        def power(order, at):
            bins, width = spectra[order - 1]
            lo = int(np.ceil(at * 2 ** (-1 / 24) / width))
            hi = int(np.floor(at * 2 ** (1 / 24) / width))
            return bins[lo : max(hi, lo) + 1].mean()
        base = power(1, hz)
        levels = [power(o, o * hz) / base if o * hz <= f2 else np.nan for o in range(2, 6)]
        thd = np.sqrt(np.nansum(levels))
        rows.append([hz] + list(10 * np.log10(levels)) + [100 * thd, 20 * np.log10(thd)])
        hz *= 2 ** (1 / 12)
    np.savetxt(out + "/distortion.csv", np.array(rows), delimiter=",", fmt="%.6g",
               header="freq_hz,h2_db,h3_db,h4_db,h5_db,thd_percent,thd_db", comments="")
    print("delay %.3f samples" % delay)


main()
