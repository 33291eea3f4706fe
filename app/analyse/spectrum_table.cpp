// One CSV row per frame: the band or bin levels, the sound level and the
// peak readout, formatted without printf in the loops (a linear-scale row has
// 4097 levels).
#include "app/analyse/spectrum_table.h"

#include <cmath>
#include <cstring>

#include "analysis/analysis.h"
#include "app/settings.h"
#include "views/views.h"

namespace {

// Two channels of 4097 columns of at most 11 characters ("L:22050.00,"
// in the header, "-1000.00," in a row) and the rest.
constexpr int kRowSize = 96 * 1024;
char gRow[kRowSize];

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

int DisplayRate() {
    const int rate = Settings.displaySampleRate;
    return rate > 0 ? rate : Analysis.sampleRate;
}

// Bins from 0 Hz up to half the display sample rate.
int BinColumns() {
    const double limit = (DisplayRate() / 2) / Analysis.binWidth;
    int bins = static_cast<int>(limit) + 1;
    if (bins > kBinCount) {
        bins = kBinCount;
    }
    return bins < 1 ? 1 : bins;
}

double gMinHz = 0.0;
double gMaxHz = -1.0;

bool Kept(double hz) {
    return hz >= gMinHz && (gMaxHz < 0.0 || hz <= gMaxHz);
}

// Appends v with two decimals (rounded half away from zero) and returns the
// new end. |v| is at most a few thousand here; anything else is cut to
// +-1e9, and NaN reads as the floor.
char* AppendFixed2(char* p, double v) {
    if (std::isnan(v)) {
        v = kFloorDb;
    }
    if (v > 1e9) {
        v = 1e9;
    }
    if (v < -1e9) {
        v = -1e9;
    }
    long long n = std::llround(v * 100.0);
    if (n < 0) {
        *p++ = '-';
        n = -n;
    }
    char digits[24];
    int count = 0;
    const long long whole = n / 100;
    long long w = whole;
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
    const size_t length = static_cast<size_t>(end - gRow);
    return std::fwrite(gRow, 1, length, out) == length;
}

}  // namespace

void SetSpectrumRange(double fmin, double fmax) {
    gMinHz = fmin > 0.0 ? fmin : 0.0;
    gMaxHz = fmax;
}

SpectrumSpan SpectrumSpanOf(int32_t scale) {
    SpectrumSpan span;
    const BandTable* table = TableOf(scale);
    span.bands = table != nullptr;
    span.channels = Analysis.channelCount == 2 ? 2 : 1;
    const int columns = table != nullptr ? BandCount(*table, DisplayRate()) : BinColumns();
    int first = 0;
    while (first < columns &&
           !Kept(table != nullptr ? table->centres[first] : BinToFrequency(first))) {
        ++first;
    }
    int end = first;
    while (end < columns && Kept(table != nullptr ? table->centres[end] : BinToFrequency(end))) {
        ++end;
    }
    span.first = first;
    span.count = end - first;
    return span;
}

double SpectrumColumnHz(int32_t scale, int i) {
    const BandTable* table = TableOf(scale);
    const int column = SpectrumSpanOf(scale).first + i;
    return table != nullptr ? table->centres[column] : BinToFrequency(column);
}

// In Stereo each band or bin has two columns, the left channel's and the
// right's, their headers prefixed "L:" and "R:".
files::TableColumns SpectrumColumns(int32_t scale) {
    const SpectrumSpan span = SpectrumSpanOf(scale);
    const BandTable* table = TableOf(scale);
    files::TableColumns columns;
    columns.push_back({"time_s", "Time of the frame's newest sample", "double", "s"});
    const char* const prefix[2] = {span.channels == 2 ? "L:" : "", "R:"};
    const char* const side[2] = {span.channels == 2 ? ", left channel" : "", ", right channel"};
    for (int c = span.first; c < span.first + span.count; ++c) {
        char frequency[32];
        char* end = frequency;
        if (table != nullptr) {
            end += std::snprintf(frequency, 24, "%g", static_cast<double>(table->centres[c]));
        } else {
            end = AppendFixed2(frequency, BinToFrequency(c));
        }
        *end = '\0';
        for (int s = 0; s < span.channels; ++s) {
            char title[96];
            std::snprintf(title, sizeof title, "Level of the %s at %s Hz%s",
                          table != nullptr ? "band" : "bin", frequency, side[s]);
            columns.push_back({std::string(prefix[s]) + frequency, title, "double", "dBFS"});
        }
    }
    columns.push_back({"spl_db", "Sound level (held), with the calibration", "double", "dB SPL"});
    columns.push_back({"peak_hz", "Frequency of the held peak", "double", "Hz"});
    columns.push_back({"peak_db", "Level of the held peak", "double", "dBFS"});
    return columns;
}

bool WriteSpectrumHeader(FILE* out, int32_t scale) {
    char* p = gRow;
    char* const limit = gRow + kRowSize - 64;
    const files::TableColumns columns = SpectrumColumns(scale);
    for (size_t i = 0; i < columns.size() && p < limit; ++i) {
        if (i > 0) {
            *p++ = ',';
        }
        const size_t n = columns[i].name.size();
        std::memcpy(p, columns[i].name.data(), n);
        p += n;
    }
    *p++ = '\n';
    return Emit(out, p);
}

int SpectrumLevels(int32_t scale, double* out) {
    const SpectrumSpan span = SpectrumSpanOf(scale);
    int n = 0;
    if (span.bands) {
        Band bands[kMaxBands];
        ComputeBandLevels(*TableOf(scale), DisplayRate(), bands);
        for (int b = span.first; b < span.first + span.count; ++b) {
            for (int s = 0; s < span.channels; ++s) {
                const double level = bands[b].level[s];
                out[n++] = level < kFloorDb || std::isnan(level) ? kFloorDb : level;
            }
        }
        return n;
    }
    for (int j = span.first; j < span.first + span.count; ++j) {
        for (int s = 0; s < span.channels; ++s) {
            const double level = Analysis.level[s][j];
            out[n++] = std::isnan(level) ? kFloorDb : level;
        }
    }
    return n;
}

bool WriteSpectrumRow(FILE* out, int32_t scale, double timeSeconds) {
    static_assert(kMaxSpectrumLevels >= 2 * kBinCount, "a row's levels");
    static double levels[kMaxSpectrumLevels];
    char* p = gRow;
    p += std::snprintf(p, 32, "%.6f", timeSeconds);
    if (out != nullptr) {
        const int n = SpectrumLevels(scale, levels);
        for (int i = 0; i < n; ++i) {
            *p++ = ',';
            p = AppendFixed2(p, levels[i]);
        }
    }
    // The sound level is read over the view's bands, or the octave bands.
    const BandTable* table = TableOf(scale);
    Band bands[kMaxBands];
    const int count =
        ComputeBandLevels(table != nullptr ? *table : OctaveBands, DisplayRate(), bands);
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
    const int64_t newest = Samples.blocks * kBlockFrames - 1 - leadFrames;
    return static_cast<double>(newest) / Analysis.sampleRate;
}
