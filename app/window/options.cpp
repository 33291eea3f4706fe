// The option menus: each asks with its menu, turns the picked code into a
// change of the settings (with the follow-ups some choices need), and
// rebuilds the status labels whether or not anything changed.
#include "app/window/options.h"

#include "analysis/analysis.h"
#include "app/window/app.h"
#include "app/settings.h"
#include "audio/audio.h"
#include "state/state.h"
#include "ui/ui.h"
#include "views/views.h"

namespace {

constexpr int32_t kFastDecay = 50;  // dB per second

// Values by item code (code 1 is entry 0).
constexpr int32_t kAveragingByCode[] = {0, 2, 4, 8, 16, 32, 64};
constexpr int32_t kDecayByCode[] = {0, 50, 20, 10};
struct MonitorChoice {
    int32_t monitor;
    int channels;
};
constexpr MonitorChoice kMonitorByCode[] = {
    {kMonitorMono, 1}, {kMonitorLeft, 1}, {kMonitorRight, 1}, {kMonitorStereo, 2}};
constexpr int kScaleCodes = 8;
constexpr int kWeightingCodes = 5;
constexpr int kToneCodes = 11;

template <typename T, int N>
constexpr int CountOf(const T (&)[N]) {
    return N;
}

}  // namespace

void ScaleMenu(CScreen& screen) {
    const int c = AskOption(screen, kScaleTitle, kScaleOptions);
    if (c >= 1 && c <= kScaleCodes) {
        ResetZoom();
        Settings.scale = c - 1;
        Settings.splPanel = 0;
        if (Settings.scale == kScaleSpl) {
            Settings.splPanel = 1;
            Settings.weighting = kWeightA;
            ComputeWeighting(kWeightA);
            Settings.averaging = 0;
            Settings.decay = kFastDecay;
        }
        if (Settings.scale == kScaleSpectrograph) {
            Settings.averaging = 0;
            Settings.decay = kFastDecay;
            // The request stays set: the first frame resets the image again
            // and clears it.
            Settings.spectroRestart = 1;
            ResetSpectrograph();
        }
    }
    UpdateLabels();
}

void WeightingMenu(CScreen& screen) {
    const int c = AskOption(screen, kWeightingTitle, kWeightingOptions);
    if (c >= 1 && c <= kWeightingCodes) {
        Settings.weighting = c - 1;
        if (Settings.weighting == kWeightNoise) {
            CaptureNoiseWeighting();
        } else {
            ComputeWeighting(Settings.weighting);
        }
    }
    UpdateLabels();
}

void AveragingMenu(CScreen& screen) {
    const int c = AskOption(screen, kAveragingTitle, kAveragingOptions);
    if (c >= 1 && c <= CountOf(kAveragingByCode)) {
        Settings.averaging = kAveragingByCode[c - 1];
    }
    UpdateLabels();
}

void DecayMenu(CScreen& screen) {
    const int c = AskOption(screen, kDecayTitle, kDecayOptions);
    if (c >= 1 && c <= CountOf(kDecayByCode)) {
        Settings.decay = kDecayByCode[c - 1];
    }
    UpdateLabels();
}

void MonitorMenu(CScreen& screen) {
    const int c = AskOption(screen, kMonitorTitle, kMonitorOptions);
    if (c >= 1 && c <= CountOf(kMonitorByCode)) {
        Settings.monitor = kMonitorByCode[c - 1].monitor;
        Analysis.channelCount = kMonitorByCode[c - 1].channels;
    }
    UpdateLabels();
}

void GainMenu(CScreen& screen) {
    const int c = AskOption(screen, kGainTitle, kGainOptions);
    if (c >= 1 && c <= kGainValueCount) {
        Settings.gain = kGainValues[c - 1];
    }
    UpdateLabels();
}

void ToneMenu(CScreen& screen) {
    const int c = AskOption(screen, kToneTitle, kToneOptions);
    if (c >= 1 && c <= kToneCodes) {
        // Stops the playing tone and starts the new one from its first sample.
        SelectTone(ProgramTone(), c - 1, kToneSelect);
        Settings.tone = c - 1;
    }
    UpdateLabels();
}
