// One CSV row per frame: the band or bin levels, the sound level and the
// peak readout, formatted without printf in the loops (a linear-scale row has
// 4097 levels).
#include "app/spectrum_table.h"

#include <cmath>
#include <cstring>

#include "analysis/analysis.h"
#include "app/settings.h"
#include "views/views.h"

namespace {

// Two channels of 4097 columns of at most 11 characters ("L:22050.00,"
// in the header, "-1000.00," in a row) and the rest.
constexpr int kRowSize = 96 * 1024;
// Shared by the header and the rows: each call builds its line from the start, overwriting the one
// before.
char gRow[kRowSize];

// Null means the scale has no bands and gets one column per FFT bin. Header and row both choose by
// this result, which keeps their columns in step.
const BandTable* TableOf(int32_t scale) {
    switch (scale) {
        case kScaleOctave:
        case kScaleSpl:
            return &OctaveBands;
        case kScaleThird:
            return &ThirdOctaveBands;
        case kScaleSixth:
            return &SixthOctaveBands;
        default:
            return nullptr;
    }
}

// A display rate of 0 or less stands for the rate of the analysis itself.
int DisplayRate() {
    const int rate = Settings.displaySampleRate;
    return rate > 0 ? rate : Analysis.sampleRate;
}

// Bins from 0 Hz up to half the display sample rate.
int BinColumns() {
    // The 1 added below counts the bin at 0 Hz: at a rate of 8000 with bins 10 Hz apart, 4000 / 10
    // + 1 = 401 columns. The cap at kBinCount keeps the row's loop inside the level arrays.
    const double limit = (DisplayRate() / 2) / Analysis.binWidth;
    int bins = static_cast<int>(limit) + 1;
    if (bins > kBinCount) {
        bins = kBinCount;
    }
    return bins < 1 ? 1 : bins;
}

// Appends v with two decimals (rounded half away from zero) and returns the
// new end. |v| is at most a few thousand here; anything else is cut to
// +-1e9, and NaN reads as the floor.
char* AppendFixed2(char* p, double v) {
    // Tested first because NaN passes both comparisons below and has no defined result in llround.
    if (std::isnan(v)) {
        v = kFloorDb;
    }
    if (v > 1e9) {
        v = 1e9;
    }
    if (v < -1e9) {
        v = -1e9;
    }
    // From here on the value is whole hundredths: -3.456 becomes -346 and prints as "-3.46". The
    // sign is taken after rounding, so -0.004 prints as "0.00" without a minus.
    long long n = std::llround(v * 100.0);
    if (n < 0) {
        *p++ = '-';
        n = -n;
    }
    char digits[24];
    int count = 0;
    const long long whole = n / 100;
    long long w = whole;
    // Digits come out lowest first and are copied in reverse below. The body runs at least once,
    // so a value under 1 still gets its "0" before the point.
    do {
        digits[count++] = static_cast<char>('0' + w % 10);
        w /= 10;
    } while (w > 0);
    while (count > 0) {
        *p++ = digits[--count];
    }
    *p++ = '.';
    *p++ = static_cast<char>('0' + (n / 10) % 10);
    *p++ = static_cast<char>('0' + n % 10);
    return p;
}

bool Emit(FILE* out, const char* end) {
    if (out == nullptr) {
        return true;
    }
    // The length comes from the end pointer, so the row needs no terminator.
    const size_t length = static_cast<size_t>(end - gRow);
    return std::fwrite(gRow, 1, length, out) == length;
}

}  // namespace

// In Stereo each band or bin has two columns, the left channel's and the
// right's, their headers prefixed "L:" and "R:".
bool WriteSpectrumHeader(FILE* out, int32_t scale) {
    char* p = gRow;
    char* const limit = gRow + kRowSize - 64;
    std::memcpy(p, "time_s", 6);
    p += 6;
    const int channels = Analysis.channelCount == 2 ? 2 : 1;
    const char* const prefix[2] = {channels == 2 ? "L:" : "", "R:"};
    const BandTable* table = TableOf(scale);
    const int columns = table != nullptr ? BandCount(*table, DisplayRate()) : BinColumns();
    for (int c = 0; c < columns && p < limit; ++c) {
        for (int s = 0; s < channels; ++s) {
            *p++ = ',';
            const size_t n = std::strlen(prefix[s]);
            std::memcpy(p, prefix[s], n);
            p += n;
            if (table != nullptr) {
                p += std::snprintf(p, 24, "%g", static_cast<double>(table->centres[c]));
            } else {
                p = AppendFixed2(p, BinToFrequency(c));
            }
        }
    }
    const char tail[] = ",spl_db,peak_hz,peak_db\n";
    std::memcpy(p, tail, sizeof tail - 1);
    p += sizeof tail - 1;
    return Emit(out, p);
}

bool WriteSpectrumRow(FILE* out, int32_t scale, double timeSeconds) {
    char* p = gRow;
    p += std::snprintf(p, 32, "%.6f", timeSeconds);
    const int channels = Analysis.channelCount == 2 ? 2 : 1;
    const BandTable* table = TableOf(scale);
    Band bands[kMaxBands];
    const int count =
        ComputeBandLevels(table != nullptr ? *table : OctaveBands, DisplayRate(), bands);
    if (table != nullptr) {
        for (int b = 0; b < count; ++b) {
            for (int s = 0; s < channels; ++s) {
                const double level = bands[b].level[s];
                *p++ = ',';
                p = AppendFixed2(p, level < kFloorDb ? kFloorDb : level);
            }
        }
    } else {
        const int bins = BinColumns();
        for (int j = 0; j < bins; ++j) {
            for (int s = 0; s < channels; ++s) {
                *p++ = ',';
                p = AppendFixed2(p, Analysis.level[s][j]);
            }
        }
    }
    ComputeSoundLevel(bands, count, Settings.calibration);
    float frequency = 0.0f;
    float peak = 0.0f;
    HeldPeakReadout(&frequency, &peak);
    *p++ = ',';
    p = AppendFixed2(p, HeldSoundLevel());
    *p++ = ',';
    p = AppendFixed2(p, frequency);
    *p++ = ',';
    p = AppendFixed2(p, peak);
    *p++ = '\n';
    return Emit(out, p);
}

double NewestSampleTime(int64_t leadFrames) {
    // Samples count from 0, hence the 1 taken off. With blocks of 1000 frames, 2 blocks and 500
    // lead frames give sample 1499, about 0.034 s at 44100 Hz. The time is negative while the
    // window still ends inside the lead.
    const int64_t newest = Samples.blocks * kBlockFrames - 1 - leadFrames;
    return static_cast<double>(newest) / Analysis.sampleRate;
}
