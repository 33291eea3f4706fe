// Snapshots of the screen and the spectrum (Ctrl+S).
#include "app/snapshot.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/provenance.h"
#include "app/settings.h"
#include "app/spectrum_table.h"
#include "files/files.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "views/views.h"

namespace {

constexpr uint32_t kNoticeMs = 2000;
const char* gNotice = nullptr;
uint32_t gNoticeTime = 0;

void Report(const char* path, const char* cause) {
    std::fprintf(stderr, "kestrelan: %s: %s\n", path, cause);
}

bool WriteSpectrumCsv(const char* path) {
    OutputFile out;
    if (!out.Open(path)) {
        Report(path, out.Error());
        return false;
    }
    if (!WriteSpectrumHeader(out.Stream(), Settings.scale) ||
        !WriteSpectrumRow(out.Stream(), Settings.scale, NewestSampleTime(0))) {
        Report(path, "write failed");
        return false;
    }
    if (!out.Commit()) {
        Report(path, out.Error());
        return false;
    }
    return true;
}

}  // namespace

void SnapshotStem(char* stem, size_t size, const char* settingsFile, long long unixSeconds) {
    // The settings file's directory: what its name holds before the last '/'.
    const char* name = settingsFile != nullptr ? settingsFile : kSettingsFileName;
    const char* slash = std::strrchr(name, '/');
    const int dirLength = slash != nullptr ? static_cast<int>(slash - name) + 1 : 0;
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    localtime_r(&t, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local);
    std::snprintf(stem, size, "%.*skestrelan-%s", dirLength, name, when);
}

void TakeSnapshot(const CDib& screen, const char* settingsFile) {
    char stem[4096];
    SnapshotStem(stem, sizeof stem - 8, settingsFile, static_cast<long long>(std::time(nullptr)));
    char png[4096 + 8];
    char csv[4096 + 8];
    std::snprintf(png, sizeof png, "%s.png", stem);
    std::snprintf(csv, sizeof csv, "%s.csv", stem);
    char error[256];
    PngText texts[kMaxPngTexts];
    const int textCount = ProvenanceTexts(texts);
    bool ok = WriteSurfacePng(screen, png, error, sizeof error, texts, textCount);
    if (!ok) {
        Report(png, error);
    }
    ok = WriteSpectrumCsv(csv) && ok;
    gNotice = ok ? "Snapshot saved" : "Snapshot failed";
    gNoticeTime = platform::GetTickCount();
}

void DrawSnapshotNotice(CDib& screen) {
    if (gNotice == nullptr) {
        return;
    }
    if (platform::GetTickCount() - gNoticeTime > kNoticeMs) {
        gNotice = nullptr;
        return;
    }
    DrawReadoutNotice(screen, Background, gNotice);
}
