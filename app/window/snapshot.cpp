// Snapshots of the screen and the spectrum (Ctrl+S).
#include "app/window/snapshot.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/analyse/spectrum_table.h"
#include "app/provenance.h"
#include "app/settings.h"
#include "files/files.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "views/views.h"

namespace {

constexpr uint32_t kNoticeMs = 2000;
// Snapshots of one second get "-2", "-3"... up to this.
constexpr int kMaxSuffix = 999;
char gNotice[64] = {};
uint32_t gNoticeTime = 0;

void Report(const char* path, const char* cause) {
    std::fputs("kestrelan: ", stderr);
    platform::WriteEscaped(stderr, path);
    std::fprintf(stderr, ": %s\n", cause);
}

void Notice(const char* text) {
    std::snprintf(gNotice, sizeof gNotice, "%s", text);
    gNoticeTime = platform::GetTickCount();
}

// The picture and the table written out under temporary names beside
// `folder`'s "kestrelan-snapshot.png" and ".csv"; false with the cause said.
bool WriteBoth(const CDib& screen, const char* folder, OutputFile& png, OutputFile& csv) {
    char beside[4096 + 32];
    std::snprintf(beside, sizeof beside, "%skestrelan-snapshot.png", folder);
    if (!png.OpenNew(beside)) {
        Report(beside, png.Error());
        return false;
    }
    char error[256];
    PngText texts[kMaxPngTexts];
    const int textCount = ProvenanceTexts(texts);
    if (!WriteSurfacePng(screen, png.Stream(), error, sizeof error, texts, textCount)) {
        Report(beside, error);
        return false;
    }
    if (!png.Finish()) {
        Report(beside, png.Error());
        return false;
    }
    std::snprintf(beside, sizeof beside, "%skestrelan-snapshot.csv", folder);
    if (!csv.OpenNew(beside)) {
        Report(beside, csv.Error());
        return false;
    }
    if (!WriteSpectrumHeader(csv.Stream(), Settings.scale) ||
        !WriteSpectrumRow(csv.Stream(), Settings.scale, NewestSampleTime(0)) || !csv.Finish()) {
        Report(beside, csv.Stream() == nullptr ? csv.Error() : "write failed");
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
    // A settings "file" that is a device (--settings /dev/null) has no
    // folder of the user's to take snapshots beside it.
    if (platform::IsSpecialFile(settingsFile)) {
        Report(settingsFile,
               "the settings file is a device, FIFO or socket; no snapshot is written beside it");
        Notice("Snapshot failed");
        return;
    }
    char stem[4096];
    SnapshotStem(stem, sizeof stem, settingsFile, static_cast<long long>(std::time(nullptr)));
    const char* slash = std::strrchr(stem, '/');
    const char* base = slash != nullptr ? slash + 1 : stem;
    char folder[sizeof stem];
    std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(base - stem), stem);
    OutputFile png;
    OutputFile csv;
    if (!WriteBoth(screen, folder, png, csv)) {
        Notice("Snapshot failed");
        return;
    }
    // The pair takes the first free name of the second: both files are
    // created, never put over a snapshot already there.
    OutputFile* both[] = {&png, &csv};
    char name[platform::kFileNameMax + 1];
    for (int n = 1; n <= kMaxSuffix; ++n) {
        char suffix[16] = "";
        if (n > 1) {
            std::snprintf(suffix, sizeof suffix, "-%d", n);
        }
        char pngName[sizeof name + 4];
        char csvName[sizeof name + 4];
        std::snprintf(name, sizeof name, "%.200s%s", base, suffix);
        std::snprintf(pngName, sizeof pngName, "%s.png", name);
        std::snprintf(csvName, sizeof csvName, "%s.csv", name);
        if (!png.Rename(pngName) || !csv.Rename(csvName)) {
            break;
        }
        if (PublishTogether(both, 2)) {
            // The name without its "kestrelan-", so that the line fits
            // the screen: "Saved 20270101-120000-2".
            const char* shown = std::strncmp(name, "kestrelan-", 10) == 0 ? name + 10 : name;
            char text[sizeof gNotice];
            std::snprintf(text, sizeof text, "Saved %.48s", shown);
            Notice(text);
            return;
        }
        const OutputFile& failed = png.Error()[0] != '\0' ? png : csv;
        if (!failed.NameTaken()) {
            Report(failed.Target(), failed.Error());
            Notice("Snapshot failed");
            return;
        }
    }
    Report(stem, "no free name for another snapshot in this second");
    Notice("Snapshot failed");
}

void DrawSnapshotNotice(CDib& screen) {
    if (gNotice[0] == '\0') {
        return;
    }
    if (platform::GetTickCount() - gNoticeTime > kNoticeMs) {
        gNotice[0] = '\0';
        return;
    }
    DrawReadoutNotice(screen, Background, gNotice);
}
