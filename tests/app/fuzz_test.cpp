// The whole program started on thousands of random settings files (0 to 64
// bytes, seeded, so every run is repeatable): each run feeds audio, draws
// frames in every scale (and one outside the table), presses keys and
// buttons, and closes. Every run must end with WinMain returning 0, a 36-byte
// settings file and bounded labels; under AddressSanitizer and
// UndefinedBehaviorSanitizer a run must also draw no report. Each run is a
// forked child, so the program-wide objects start fresh.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>

#include "app/window/app.h"
#include "app/settings.h"
#include "platform/headless.h"
#include "platform/headless_audio.h"
#include "tests/app/program_harness.h"
#include "tests/app/temp_dir.h"

namespace {

namespace hl = platform::headless;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRuns = 1000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kRuns = 1000;
#else
constexpr int kRuns = 2000;
#endif
#else
constexpr int kRuns = 2000;
#endif
constexpr int kParallelRuns = 8;
constexpr uint32_t kSeed = 20240611;

// Child exit codes.
enum : int {
    kOk = 0,
    kNoWorkDir = 60,
    kWinMainFailed = 61,
    kFileNot36 = 62,
    kLabelUnbounded = 63,
    kScriptUnfinished = 64,
};

int32_t ValidFieldValue(std::mt19937& rng, int field) {
    static const int32_t kWeightings[] = {0, 1, 2, 3, 4};
    static const int32_t kScales[] = {0, 1, 2, 3, 4, 5, 6, 7};
    static const int32_t kDecays[] = {0, 10, 20, 50};
    static const int32_t kAverages[] = {0, 2, 4, 8, 16, 32, 64};
    static const float kGains[] = {20, 10, 6, 3, 0, -3, -6, -10, -20};
    auto pick = [&rng](const auto& table) {
        const size_t n = sizeof(table) / sizeof(table[0]);
        return table[std::uniform_int_distribution<size_t>(0, n - 1)(rng)];
    };
    auto floatBits = [](float f) {
        int32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    };
    switch (field) {
        case 0:
            return floatBits(
                static_cast<float>(std::uniform_int_distribution<int>(-100, 200)(rng)));
        case 1:
            return std::uniform_int_distribution<int32_t>(8000, 192000)(rng);
        case 2:
            return 8192;
        case 3:
            return pick(kWeightings);
        case 4:
            return pick(kScales);
        case 5:
            return pick(kDecays);
        case 6:
            return floatBits(pick(kGains));
        case 7:
            return pick(kAverages);
        case 8:
            return std::uniform_int_distribution<int32_t>(0, 1)(rng);
        default:
            return static_cast<int32_t>(rng());
    }
}

int32_t SpecialValue(std::mt19937& rng) {
    auto floatBits = [](float f) {
        int32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    };
    const int32_t kSpecials[] = {
        0,
        -1,
        1,
        std::numeric_limits<int32_t>::min(),
        std::numeric_limits<int32_t>::max(),
        7999,
        192001,
        4096,
        65536,
        floatBits(std::numeric_limits<float>::quiet_NaN()),
        floatBits(std::numeric_limits<float>::infinity()),
        floatBits(-std::numeric_limits<float>::infinity()),
        floatBits(1e30f),
        floatBits(-1e30f),
        floatBits(std::numeric_limits<float>::max()),
        floatBits(std::numeric_limits<float>::denorm_min()),
        floatBits(-0.0f),
        100,
        250,
        -100,
    };
    return kSpecials[std::uniform_int_distribution<size_t>(0, std::size(kSpecials) - 1)(rng)];
}

std::vector<uint8_t> RandomSettingsFile(std::mt19937& rng) {
    const int length = std::uniform_int_distribution<int>(0, 64)(rng);
    std::vector<uint8_t> bytes(static_cast<size_t>((length + 3) / 4) * 4);
    for (size_t field = 0; field * 4 < bytes.size(); ++field) {
        const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        int32_t value;
        if (kind < 4) {
            value = ValidFieldValue(rng, static_cast<int>(field));
        } else if (kind < 6) {
            value = SpecialValue(rng);
        } else {
            value = static_cast<int32_t>(rng());
        }
        for (int i = 0; i < 4; ++i) {
            bytes[field * 4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
        }
    }
    bytes.resize(static_cast<size_t>(length));
    return bytes;
}

bool LabelBounded(const char* label) {
    return strnlen(label, kLabelSize) < kLabelSize;
}

// One run of the program in a forked child; returns its exit code.
int RunOnce(const std::vector<uint8_t>& file, uint32_t scriptSeed) {
    TempWorkDir dir;
    if (!dir.ok() || (!file.empty() && !WriteFileBytes(kSettingsFileName, file))) {
        return kNoWorkDir;
    }
    if (file.empty() && (scriptSeed & 1u)) {
        WriteFileBytes(kSettingsFileName, file);  // an empty file, not a missing one
    }
    hl::Reset();
    hl::ResetCapture();
    hl::ResetSound();

    std::mt19937 rng(scriptSeed);
    harness::Script script;
    // The window fills with the first four blocks.
    script.FeedAtOnce(4).Frames(3);
    const uint32_t keys[] = {platform::VK_PRIOR,
                             platform::VK_NEXT,
                             platform::VK_LEFT,
                             platform::VK_RIGHT,
                             platform::VK_UP,
                             platform::VK_DOWN,
                             'S'};
    // Random input of one step: keys and button clicks, posted at once.
    auto randomInput = [keys](std::mt19937& r) {
        const int actions = std::uniform_int_distribution<int>(0, 3)(r);
        for (int a = 0; a < actions; ++a) {
            const int what = std::uniform_int_distribution<int>(0, 9)(r);
            int x = 0;
            int y = 0;
            if (what < 6) {
                const uint32_t key =
                    keys[std::uniform_int_distribution<size_t>(0, std::size(keys) - 1)(r)];
                hl::PostInput(platform::WM_KEYDOWN, key, 0);
                continue;
            } else if (what == 6) {
                x = 60, y = 279;  // Trace
            } else if (what == 7) {
                x = 175, y = 279;  // Pause
            } else if (what == 8) {
                x = 20, y = 304;  // tone level down
            } else {
                x = 220, y = 304;  // tone level up
            }
            hl::PressLeft(x, y);
            hl::ReleaseLeft(x, y);
        }
    };
    // Every scale, the stored one first, then one outside the table; each
    // frame that follows a step draws one new block in that scale.
    const int32_t scales[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 99};
    constexpr int kScaleCount = static_cast<int>(std::size(scales));
    for (int first = 0; first < kScaleCount; first += 4) {
        const int n = std::min(4, kScaleCount - first);
        for (int i = 0; i < n; ++i) {
            const int32_t scale = scales[first + i];
            const uint32_t inputSeed = static_cast<uint32_t>(rng());
            auto step = [scale, inputSeed, randomInput] {
                if (scale >= 0) {
                    Settings.scale = scale;
                }
                std::mt19937 r(inputSeed);
                randomInput(r);
            };
            if (i == 0) {
                script.FeedAtOnce(n, step);
            } else {
                script.Do(step);
            }
        }
    }
    script.Frames(2);
    script.Close();
    const int result = script.Run(100000);
    if (result != 0) {
        return kWinMainFailed;
    }
    if (!script.Finished()) {
        return kScriptUnfinished;
    }
    if (ReadFileBytes(kSettingsFileName).size() != static_cast<size_t>(kSettingsFileSize)) {
        return kFileNot36;
    }
    for (const char* label : {ScaleLabel, WeightLabel, AverageLabel, DecayLabel, MonitorLabel,
                              GainLabel, TraceLabel, PauseLabel, ToneLabel}) {
        if (!LabelBounded(label)) {
            return kLabelUnbounded;
        }
    }
    return kOk;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
        s += ' ';
    }
    return s;
}

TEST(ProgramFuzz, RandomSettingsFilesNeverBreakTheProgram) {
    // Every child starts from this process's state, which must be fresh.
    if (!harness::ClaimProgramRun()) {
        GTEST_SKIP() << "the program runs once per process; run one test per process (ctest)";
    }
    std::mt19937 rng(kSeed);
    struct Running {
        int index;
        std::vector<uint8_t> file;
    };
    std::map<pid_t, Running> running;
    int failures = 0;
    int finished = 0;

    auto reap = [&](bool block) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, block ? 0 : WNOHANG);
        if (pid <= 0) {
            return false;
        }
        auto it = running.find(pid);
        if (it == running.end()) {
            return true;
        }
        ++finished;
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == kOk;
        if (!ok && failures < 10) {
            ADD_FAILURE() << "run " << it->second.index << " ("
                          << (WIFSIGNALED(status) ? "signal " : "exit ")
                          << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status))
                          << ") with a settings file of " << it->second.file.size()
                          << " bytes: " << Hex(it->second.file);
        }
        failures += ok ? 0 : 1;
        running.erase(it);
        return true;
    };

    for (int index = 0; index < kRuns; ++index) {
        std::vector<uint8_t> file = RandomSettingsFile(rng);
        const uint32_t scriptSeed = static_cast<uint32_t>(rng());
        while (static_cast<int>(running.size()) >= kParallelRuns) {
            reap(true);
        }
        const pid_t pid = fork();
        ASSERT_GE(pid, 0) << "fork failed";
        if (pid == 0) {
            _exit(RunOnce(file, scriptSeed));
        }
        running[pid] = Running{index, std::move(file)};
    }
    while (!running.empty()) {
        reap(true);
    }
    EXPECT_EQ(finished, kRuns);
    EXPECT_EQ(failures, 0);
}

}  // namespace
