// One frame: refresh the tone, take one captured block (and hand it to the
// level log's meter, if there is one), analyse it unless paused, and redraw the whole screen from
// the background picture. A frame that finds no new block only refreshes the tone; the last picture
// stays.
#include <cstring>

#include "analysis/analysis.h"
#include "app/meter/levels_log.h"
#include "app/settings.h"
#include "app/window/app.h"
#include "app/window/cost_probe.h"
#include "app/window/snapshot.h"
#include "views/views.h"

namespace {

constexpr int kScreenWidth = 240;
constexpr int kScreenHeight = 320;
constexpr PackedColor kBlack = 0;

// The background picture over the whole back buffer: a plain copy. A picture
// that failed to load (or has another size) leaves black where it is missing.
void CopyBackground(CDib& screen) {
    if (screen.m_Bits == nullptr) {
        return;
    }
    if (Background.m_Bits != nullptr && Background.m_Width == screen.m_Width &&
        Background.m_Height == screen.m_Height) {
        std::memcpy(screen.m_Bits, Background.m_Bits,
                    static_cast<size_t>(screen.m_Width) * static_cast<size_t>(screen.m_Height) *
                        sizeof(uint16_t));
        return;
    }
    screen.Clear(kBlack);
    Blit(screen, 0, 0, kScreenWidth, kScreenHeight, Background, 0, 0, 0);
}

// The sound server's count of returns when capture was last tried.
uint32_t CaptureTriedAt = 0;

// Capture that did not start (the sound server did not answer at the start)
// is tried again, once, each time the server has been reached since.
bool CaptureToRetry() {
    return !WaveIn.IsRunning() && platform::SoundServerReturns() != CaptureTriedAt;
}

}  // namespace

// A noise is regenerated on every frame; otherwise only a captured block
// gives a frame something to do (the capture callback wakes the main thread
// when one comes), or capture to try again.
bool CAnalyzerApp::HasWork() {
    if (ToneRefreshes(Settings.tone) || CaptureToRetry()) {
        return true;
    }
    return WaveIn.IsRunning() && WaveIn.GetBytesAvailable() >= static_cast<uint32_t>(kBlockBytes);
}

void CAnalyzerApp::Update() {
    SelectTone(ProgramTone(), Settings.tone, kToneRefresh);
    if (CaptureToRetry()) {
        CaptureTriedAt = platform::SoundServerReturns();
        WaveIn.Start();
    }
    if (!WaveIn.IsRunning()) {
        return;
    }
    // The level log's meter takes its blocks from the capture itself; it
    // follows the settings as this frame has them.
    FollowWindowLevelsSettings();
    const bool full = UpdateSampleWindow(WaveIn);
    if (!full) {
        return;
    }
    RunFrame(&screen);
}

void RunFrame(CDib* screen) {
    const ProbeCut cut = ProbeCutNow();
    if (cut == ProbeCut::kDraw || cut == ProbeCut::kFrame) {
        if (cut == ProbeCut::kDraw && !Settings.pause) {
            AnalyzeSamples(FrameAnalysisSettings());
        }
        return;
    }
    if (screen != nullptr) {
        CopyBackground(*screen);
    }
    if (!Settings.pause) {
        AnalyzeSamples(FrameAnalysisSettings());
    }
    if (screen != nullptr) {
        DrawViewForScale(*screen, FrameViewSettings());
        if (Settings.scale == kScaleSpectrograph) {
            Settings.spectroRestart = 0;
        }
        DrawSnapshotNotice(*screen);
        DrawInputLevelMeter(*screen);
        MainButtons.DrawButtons(*screen);
    }
    UpdateFrameRate(FrameHistory, platform::GetTickCount());
}
