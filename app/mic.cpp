// The microphone correction in force and its kept copy beside the settings
// file.
#include "app/mic.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "analysis/analysis.h"
#include "meter/correction_filter.h"
#include "platform/platform.h"

namespace {

// The curve in force and its table at the analysis's bin width.
MicCurve gCurve;
alignas(64) float gBins[kBinCount];
// Scratch for a file being read, so that a refused one leaves the curve in
// force as it was until the caller decides.
MicCurve gScratch;
// The meter's filter and what it was designed for, and a copy for a second
// channel (each channel's filter holds that channel's past samples).
meter::CorrectionFilter gFilter;
uint32_t gFilterChecksum = 0;
int gFilterCount = 0;
meter::CorrectionFilter gSecondFilter;
uint64_t gFilterDesigns = 0;
uint64_t gSecondCopied = 0;

// A name or a cause as a message shows it: control characters escaped.
struct Escaped {
    explicit Escaped(const char* raw) { platform::EscapeText(text, sizeof text, raw); }
    char text[4 * 4096 + 16];
};

double CurveDb(const void* context, double hz) {
    return MicCorrectionDb(*static_cast<const MicCurve*>(context), hz);
}

}  // namespace

const MicCurve& MicInForce() {
    return gCurve;
}

const float* MicBinCorrection() {
    return gCurve.count >= 2 ? gBins : nullptr;
}

void UseMic(const MicCurve& curve) {
    if (&curve != &gCurve) {
        std::memcpy(&gCurve, &curve, sizeof gCurve);
    }
    if (gCurve.count < 2) {
        DropMic();
        return;
    }
    MicCorrectionTable(gCurve, 44100.0 / kFftSize, gBins, kBinCount);
}

meter::InputFilter* MicMeterFilter(int rate, int channel) {
    if (gCurve.count < 2) {
        return nullptr;
    }
    if (gFilter.Rate() != rate || gFilterChecksum != gCurve.checksum ||
        gFilterCount != gCurve.count) {
        if (!gFilter.Design(rate, CurveDb, &gCurve)) {
            return nullptr;
        }
        gFilterChecksum = gCurve.checksum;
        gFilterCount = gCurve.count;
        ++gFilterDesigns;
    }
    if (channel == 0) {
        return &gFilter;
    }
    if (gSecondCopied != gFilterDesigns) {
        gSecondFilter = gFilter;
        gSecondFilter.Reset();
        gSecondCopied = gFilterDesigns;
    }
    return &gSecondFilter;
}

void DropMic() {
    gCurve.count = 0;
    gCurve.hasSensitivity = false;
    gCurve.checksum = 0;
    gCurve.source[0] = '\0';
}

void KeptMicPath(const char* settingsFile, char* out, size_t size) {
    if (out == nullptr || size == 0) {
        return;
    }
    const char* name =
        settingsFile != nullptr && settingsFile[0] != '\0' ? settingsFile : "RTA.DAT";
    const char* slash = std::strrchr(name, '/');
    const char* base = slash != nullptr ? slash + 1 : name;
    const char* dot = std::strrchr(base, '.');
    // A name that is only an extension (".dat") keeps it as its stem.
    const size_t stem =
        dot != nullptr && dot != base ? static_cast<size_t>(dot - name) : std::strlen(name);
    std::snprintf(out, size, "%.*s.MIC", static_cast<int>(stem), name);
}

bool LoadKeptMic(const char* settingsFile, char* error, int size) {
    DropMic();
    if (settingsFile == nullptr) {
        return true;  // no settings file, no copy kept beside it
    }
    char path[4096 + 8];
    KeptMicPath(settingsFile, path, sizeof path);
    struct stat st;
    if ((stat(path, &st) != 0 && errno == ENOENT) || platform::IsSpecialFile(settingsFile)) {
        return true;  // never kept, or forgotten, or nothing beside a device
    }
    char cause[kMicErrorSize];
    if (!ReadKeptMicFile(path, &gScratch, cause, sizeof cause)) {
        std::snprintf(error, static_cast<size_t>(size),
                      "kestrelan: %s: the kept microphone correction cannot be used: %s",
                      Escaped(path).text, Escaped(cause).text);
        return false;
    }
    UseMic(gScratch);
    return true;
}

bool KeptMicHasItsPlace(const char* settingsFile, const char* micOption, bool keep, char* error,
                        int size) {
    char path[4096 + 8];
    KeptMicPath(settingsFile, path, sizeof path);
    if (platform::SameFile(path, settingsFile)) {
        std::snprintf(error, static_cast<size_t>(size),
                      "kestrelan: %s: the settings file cannot also be the kept microphone "
                      "correction (give it a name that does not end in .MIC)",
                      Escaped(settingsFile).text);
        return false;
    }
    if (keep && micOption != nullptr && std::strcmp(micOption, kMicNone) != 0 &&
        platform::SameFile(micOption, path)) {
        std::snprintf(error, static_cast<size_t>(size),
                      "kestrelan: %s: is the kept copy of the microphone correction, which "
                      "--mic FILE replaces; give the correction's own file",
                      Escaped(micOption).text);
        return false;
    }
    return true;
}

const char* OwnFileRole(const char* path, const char* settingsFile, const char* micOption) {
    return OwnFileRoleOf([path](const char* file) { return platform::SameFile(path, file); },
                         settingsFile, micOption);
}

bool KeepMic(const char* settingsFile) {
    char path[4096 + 8];
    KeptMicPath(settingsFile, path, sizeof path);
    if (platform::IsSpecialFile(settingsFile)) {
        std::fprintf(stderr,
                     "kestrelan: the microphone correction is not kept: the settings file %s is a "
                     "device, FIFO or socket\n",
                     Escaped(settingsFile).text);
        return false;
    }
    const int error = WriteKeptMicFile(path, gCurve);
    if (error != 0) {
        std::fprintf(
            stderr, "kestrelan: the microphone correction was not kept in %s: %s\n",
            Escaped(path).text,
            error == EEXIST ? "a device, FIFO or socket is in its place" : std::strerror(error));
        return false;
    }
    return true;
}

bool ForgetKeptMic(const char* settingsFile) {
    char path[4096 + 8];
    KeptMicPath(settingsFile, path, sizeof path);
    if (platform::IsSpecialFile(settingsFile)) {
        return true;  // nothing is kept beside a device
    }
    if (std::remove(path) != 0 && errno != ENOENT) {
        const int why = errno;
        std::fprintf(stderr, "kestrelan: the kept microphone correction %s was not removed: %s\n",
                     Escaped(path).text, std::strerror(why));
        return false;
    }
    return true;
}

bool ReadMicOption(const char* path, char* error, int size) {
    char cause[kMicErrorSize];
    if (!ReadMicFile(path, &gScratch, cause, sizeof cause)) {
        DropMic();
        std::snprintf(error, static_cast<size_t>(size), "kestrelan: %s: %s", Escaped(path).text,
                      Escaped(cause).text);
        return false;
    }
    UseMic(gScratch);
    return true;
}

bool ApplyMicOption(const char* value, const char* settingsFile, bool keep, char* error, int size) {
    if (value == nullptr) {
        return true;
    }
    if (std::strcmp(value, kMicNone) == 0) {
        DropMic();
        if (keep) {
            ForgetKeptMic(settingsFile);
        }
        return true;
    }
    if (!ReadMicOption(value, error, size)) {
        return false;
    }
    if (keep) {
        KeepMic(settingsFile);  // a failure is said; the curve is used all the same
    }
    return true;
}
