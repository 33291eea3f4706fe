// The text chunks that say what a picture was made with.
#include "app/provenance.h"

#include <cstdio>

#include "app/command_line.h"
#include "app/mic.h"
#include "state/state.h"

namespace {

char gSettings[256];
char gCalibration[32];
char gCrc[16];
char gSensitivity[48];

// A table's word, or the code itself when it has none.
const char* WordOr(const char* word, int32_t code, char (&buffer)[16]) {
    if (word != nullptr) {
        return word;
    }
    std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(code));
    return buffer;
}

}  // namespace

int ProvenanceTexts(PngText* texts) {
    char scale[16], weighting[16], averaging[16], decay[16], monitor[16];
    std::snprintf(gSettings, sizeof gSettings,
                  "scale=%s weighting=%s averaging=%s decay=%s gain=%.2f dB monitor=%s trace=%d "
                  "display_rate=%d Hz",
                  WordOr(ScaleWord(Settings.scale), Settings.scale, scale),
                  WordOr(WeightWord(Settings.weighting), Settings.weighting, weighting),
                  WordOr(AverageWord(Settings.averaging), Settings.averaging, averaging),
                  WordOr(DecayWord(Settings.decay), Settings.decay, decay),
                  static_cast<double>(Settings.gain),
                  WordOr(MonitorWord(Settings.monitor), Settings.monitor, monitor),
                  static_cast<int>(Settings.trace), static_cast<int>(Settings.displaySampleRate));
    std::snprintf(gCalibration, sizeof gCalibration, "%.2f dB",
                  static_cast<double>(Settings.calibration));
    int n = 0;
    texts[n++] = {"Software", kVersionText};
    texts[n++] = {"Kestrelan settings", gSettings};
    texts[n++] = {"Kestrelan calibration", gCalibration};
    const MicCurve& mic = MicInForce();
    if (mic.count >= 2) {
        std::snprintf(gCrc, sizeof gCrc, "%08x", static_cast<unsigned>(mic.checksum));
        texts[n++] = {"Kestrelan microphone", mic.source};
        texts[n++] = {"Kestrelan microphone CRC-32", gCrc};
        if (mic.hasSensitivity) {
            std::snprintf(gSensitivity, sizeof gSensitivity, "%g", mic.sensitivity);
            texts[n++] = {"Kestrelan microphone sensitivity", gSensitivity};
        }
    } else {
        texts[n++] = {"Kestrelan microphone", "none"};
    }
    return n;
}
