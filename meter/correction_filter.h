// meter/correction_filter.h: a microphone's correction as a filter before
// the meter's weightings.
//
// Design takes the correction as a function of frequency (dB; the same curve
// the analyser adds to its bins) and makes a minimum-phase FIR filter with
// that magnitude at the meter's rate: the log magnitude sampled on a fine
// grid, folded through its cepstrum into the minimum-phase response, and
// cut to Taps() taps with a raised-cosine fade over its last quarter. Taps()
// is the power of two at or above rate / 4 (16384 at 44.1 and 48 kHz,
// 32768 from 96 kHz up), so the grid is 2.7 to 3 Hz fine at the common
// rates and the magnitude follows a measured microphone's curve within
// 0.2 dB from 20 Hz to 20 kHz; a curve with steps much sharper than the
// grid is smoothed over a few hertz.
//
// Process convolves in blocks of 1024 samples, uniformly partitioned in
// the frequency domain, so the output is the filtered signal delayed by
// Latency() = 1024 samples (21 ms at 48 kHz; the meter takes it out) and the
// cost per sample grows only with the number of partitions (16 at 44.1 and 48 kHz). Design
// allocates the tables (0.7 MB at 48 kHz, and 1 MB more while it designs;
// the object itself holds 60 KB); Process and Reset allocate nothing.
#pragma once

#include <complex>
#include <vector>

#include "meter/meter.h"

namespace meter {

class CorrectionFilter : public InputFilter {
public:
    // The correction in dB at a frequency in Hz.
    using GainDb = double (*)(const void* context, double hz);

    // False (and the filter passing the signal through, delayed) for a rate
    // out of kMinRate..kMaxRate or no gain function.
    bool Design(int rate, GainDb gain, const void* context);
    void Process(double* samples, int count) override;
    void Reset() override;

    int Rate() const { return rate_; }
    int Taps() const { return static_cast<int>(taps_.size()); }
    static constexpr int Latency() { return kBlock; }
    int Delay() const override { return kBlock; }
    // The designed filter's magnitude response at a frequency, dB, from its
    // taps.
    double ResponseDb(double hz) const;

private:
    static constexpr int kBlock = 1024;
    static constexpr int kFrame = 2 * kBlock;
    static constexpr int kBins = kBlock + 1;
    using Complex = std::complex<double>;

    void RunBlock();

    int rate_ = 0;
    std::vector<double> taps_;
    std::vector<Complex> partitions_;  // kBins per partition
    std::vector<Complex> spectra_;     // the input's last spectra, kBins each
    std::vector<Complex> twiddles_;    // kFrame / 2
    int partitionCount_ = 0;
    int newest_ = 0;             // the slot of the newest input spectrum
    double input_[kFrame] = {};  // the previous block, then the block filling
    double output_[kBlock] = {};
    Complex frame_[kFrame] = {};
    Complex sum_[kBins] = {};
    int position_ = 0;
};

}  // namespace meter
