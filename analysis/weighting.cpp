// Frequency weighting: the analytic A, C and U curves and the captured
// noise curve, as one dB value per bin added to every analysis.
#include <cmath>

#include "analysis/analysis.h"
#include "state/state.h"

// Evaluates a weighting curve at one frequency and fills Analysis.weighting with the dB gains, or
// derives that curve from the current levels instead. The A, C and U magnitudes are computed in
// double from the squared frequency and then turned into dB. Gains within the threshold of zero
// become exactly 0, as do non-finite results and other types, so ComputeWeighting with
// kWeightNoise writes a flat curve over a captured one.
double WeightingGain(float frequency, int type) {
    if (frequency == 0.0f || !std::isfinite(frequency))
        return 0.0;
    if (type != kWeightA && type != kWeightC && type != kWeightU)
        return 0.0;
    const double f = frequency;
    const double d = f * f;
    double r = 0.0;
    double threshold = 0.0001;
    if (type == kWeightA) {
        r = 148840000.0 * d * d /
            ((d + 424.36) * (d + 148840000.0) * std::sqrt(d + 11599.29) *
             std::sqrt(d + 544496.41)) *
            1.2588966290833277;
    } else if (type == kWeightC) {
        r = 148840000.0 * d / ((d + 148840000.0) * (d + 424.36)) * 1.0071458351410911;
    } else {
        const double pole = 148840000.0 / (d + 148840000.0);
        const double pair1 = std::sqrt((f + 8800.0) * (f + 8800.0) + 61622500.0) *
                             std::sqrt((f - 8800.0) * (f - 8800.0) + 61622500.0);
        const double pair2 = std::sqrt((f + 12150.0) * (f + 12150.0) + 8410000.0) *
                             std::sqrt((f - 12150.0) * (f - 12150.0) + 8410000.0);
        r = pole / pair1 / pair2 * 2.1702028509043852e16;
        threshold = 0.1;
    }
    const double g = 20.0 * std::log10(r);
    if (!std::isfinite(g) || std::fabs(g) < threshold)
        return 0.0;
    return g;
}

void ComputeWeighting(int type) {
    float* curve = Analysis.weighting;
    if (curve == nullptr)
        return;
    const int bins = Analysis.binCount < kBinCount ? Analysis.binCount : kBinCount;
    // Bin 0 lies at 0 Hz, where WeightingGain returns 0 dB, which would leave it unattenuated. It
    // takes the gain at 1 Hz instead, about -148.6 dB for A.
    curve[0] = static_cast<float>(WeightingGain(1.0f, type));
    for (int i = 1; i < bins; ++i) {
        const float f = static_cast<float>(i * Analysis.binWidth);
        curve[i] = static_cast<float>(WeightingGain(f, type));
    }
}

// Inverts the present spectrum so that level plus curve comes to -108 dB in each bin: a level of
// -60 gives -48.
void CaptureNoiseWeighting() {
    float* curve = Analysis.weighting;
    const float* level = Analysis.level[0];
    if (curve == nullptr || level == nullptr)
        return;
    const int bins = Analysis.binCount < kBinCount ? Analysis.binCount : kBinCount;
    for (int i = 0; i < bins; ++i)
        curve[i] = -(98.0f + level[i]) - 10.0f;
}
