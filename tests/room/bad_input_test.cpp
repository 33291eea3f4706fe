// Responses the room analysis refuses, each with the line that says why.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "room/room.h"
#include "tests/room/room_fixture.h"

namespace {

using room_test::Built;

std::vector<double> Noise(double seconds, int rate, double rms) {
    std::mt19937 rng(9);
    std::normal_distribution<double> gauss(0.0, rms);
    std::vector<double> x(static_cast<size_t>(seconds * rate));
    for (double& v : x) {
        v = gauss(rng);
    }
    return x;
}

TEST(RoomBadInput, IsRefusedWithItsCause) {
    const int rate = 48000;
    Built decay;
    decay.decayS = 0.5;
    decay.seconds = 1.5;
    const std::vector<double> good = room_test::DecayingNoise(decay);

    std::vector<double> tone(static_cast<size_t>(2 * rate));
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 0.5 * std::sin(2.0 * room_test::kPi * 1000.0 * static_cast<double>(i) / rate);
    }
    // Loud enough that its start stands at full scale, three samples and more.
    std::vector<double> clipped = good;
    for (double& v : clipped) {
        v = std::fmax(-1.0, std::fmin(1.0, 40.0 * v));
    }
    Built brief = decay;
    brief.decayS = 0.02;
    brief.seconds = 0.15;
    brief.leadS = 0.0;
    struct Case {
        const char* what;
        std::vector<double> samples;
        const char* says;
    };
    const Case cases[] = {
        {"silence", std::vector<double>(static_cast<size_t>(rate), 0.0), "silence"},
        {"a pure tone", tone, "no decay"},
        {"noise alone", Noise(2.0, rate, 0.1), "no decay"},
        {"too short for the lowest band", room_test::DecayingNoise(brief), "too short"},
        {"clipped", clipped, "clipped"},
        {"not numbers", std::vector<double>(1000, std::nan("")), "not numbers"},
    };
    for (const Case& c : cases) {
        const room::RoomAnalysis r =
            room::AnalyseRoom(c.samples.data(), static_cast<int64_t>(c.samples.size()), rate);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << c.what << ": " << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << c.what;
        EXPECT_TRUE(r.bands.empty()) << c.what;
    }
    const room::RoomAnalysis fine =
        room::AnalyseRoom(good.data(), static_cast<int64_t>(good.size()), rate);
    EXPECT_TRUE(fine.ok) << fine.error;
    // A response at full scale that is not held there is no clipping.
    std::vector<double> loud = good;
    const double peak = *std::max_element(
        loud.begin(), loud.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    for (double& v : loud) {
        v /= std::fabs(peak);
    }
    const room::RoomAnalysis full =
        room::AnalyseRoom(loud.data(), static_cast<int64_t>(loud.size()), rate);
    EXPECT_TRUE(full.ok) << full.error;
}

}  // namespace
