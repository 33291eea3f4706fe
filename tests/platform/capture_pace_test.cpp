// The capture queue's pace (CaptureQueue::TakeDue): a source that hands over
// two blocks at once has them posted one block apart, each exactly once, in
// order, none later than two blocks after its audio ended. The device's
// rounds are played on a clock of our own: a round when a fragment comes,
// and one more at each time the queue names as due (what the PulseAudio
// client's RoundAgainIn gives the device).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/common/capture_queue.h"

namespace {

using platform::WaveHeader;
using platform::detail::CaptureQueue;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kBytesPerSecond = kRate * 4;  // 16-bit stereo
constexpr uint32_t kBlockBytes = 2048 * 4;
constexpr double kBlockUs = 2048.0 * 1e6 / kRate;  // 46 440 us

struct Posted {
    int block;          // which block the buffer holds, from its first byte
    int64_t atUs;       // when it was posted
    int64_t endsUs;     // when its audio ended at the source
    int64_t arrivesUs;  // when its fragment came
};

// A fragment of `blocks` blocks arriving `lateUs` after its audio ended.
struct Fragment {
    int blocks;
    int64_t lateUs;
};

struct PaceCase {
    const char* name;
    std::vector<Fragment> fragments;
};

// Runs the fragments one after the other, each holding the next blocks of a
// steady source, through a queue of 8 buffers that are added back as soon as
// they are posted (the program hands each block back within its frame).
std::vector<Posted> RunSource(const PaceCase& c) {
    CaptureQueue queue;
    std::vector<std::vector<uint8_t>> memory(8, std::vector<uint8_t>(kBlockBytes));
    std::vector<WaveHeader> headers(8);
    for (size_t k = 0; k < headers.size(); ++k) {
        headers[k].data = memory[k].data();
        headers[k].bufferLength = kBlockBytes;
        EXPECT_TRUE(CaptureQueue::Prepare(&headers[k]));
        EXPECT_TRUE(queue.Add(&headers[k]));
    }
    queue.Start();
    std::vector<Posted> posted;
    std::vector<int64_t> ends;     // each block's end at the source
    std::vector<int64_t> arrival;  // when each block came
    WaveHeader* out[CaptureQueue::kCapacity];
    const auto round = [&](int64_t now) {
        const int n = queue.TakeDue(now, kBytesPerSecond, out);
        for (int k = 0; k < n; ++k) {
            const int block = out[k]->data[0];
            posted.push_back({block, now, ends[static_cast<size_t>(block)],
                              arrival[static_cast<size_t>(block)]});
            EXPECT_TRUE(queue.Add(out[k]));
        }
    };
    int next = 0;
    std::vector<uint8_t> bytes;
    for (const Fragment& f : c.fragments) {
        bytes.assign(static_cast<size_t>(f.blocks) * kBlockBytes, 0);
        for (int b = 0; b < f.blocks; ++b) {
            bytes[static_cast<size_t>(b) * kBlockBytes] = static_cast<uint8_t>(next);
            ends.push_back(static_cast<int64_t>((next + 1) * kBlockUs));
            ++next;
        }
        const int64_t arrives = ends.back() + f.lateUs;
        arrival.resize(ends.size(), arrives);
        // The rounds the queue asked for before this fragment comes.
        for (int64_t due = queue.NextDueUs(); due >= 0 && due < arrives; due = queue.NextDueUs()) {
            round(due);
        }
        EXPECT_EQ(queue.Fill(bytes.data(), bytes.size()), bytes.size());
        round(arrives);
    }
    for (int64_t due = queue.NextDueUs(); due >= 0; due = queue.NextDueUs()) {
        round(due);
    }
    EXPECT_EQ(static_cast<int>(ends.size()), next);
    return posted;
}

std::vector<Fragment> Steady(int count, int blocks, int64_t lateUs) {
    return std::vector<Fragment>(static_cast<size_t>(count), Fragment{blocks, lateUs});
}

// Two-block fragments whose lateness wanders by a few milliseconds, as a
// server's timer does on a loaded machine.
std::vector<Fragment> Jittery() {
    std::vector<Fragment> out;
    const int64_t late[] = {3000, 1000, 6000, 2000, 0, 5000, 4000, 1000, 7000, 2000};
    for (int k = 0; k < 40; ++k) {
        out.push_back({2, late[k % 10]});
    }
    return out;
}

// A server held up for a while hands over four blocks at once, then goes on.
std::vector<Fragment> Stalled() {
    std::vector<Fragment> out = Steady(10, 2, 2000);
    out.push_back({4, 2000});
    const std::vector<Fragment> rest = Steady(10, 2, 2000);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

class CapturePace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(CapturePace, EveryBlockOnceInOrderEvenlySpacedWithinTwoBlocks) {
    const PaceCase& c = GetParam();
    const std::vector<Posted> posted = RunSource(c);
    int blocks = 0;
    for (const Fragment& f : c.fragments) {
        blocks += f.blocks;
    }
    ASSERT_EQ(static_cast<int>(posted.size()), blocks);  // none lost, none repeated
    for (size_t k = 0; k < posted.size(); ++k) {
        EXPECT_EQ(posted[k].block, static_cast<int>(k)) << c.name;
        // Never kept more than a block after it came; and from the end of its
        // audio to its post at most two blocks, unless the source itself held
        // it longer (the stall).
        EXPECT_GE(posted[k].atUs, posted[k].arrivesUs) << c.name << " block " << k;
        EXPECT_LE(posted[k].atUs - posted[k].arrivesUs, static_cast<int64_t>(kBlockUs))
            << c.name << " block " << k;
        if (posted[k].arrivesUs - posted[k].endsUs < static_cast<int64_t>(kBlockUs)) {
            EXPECT_LE(posted[k].atUs - posted[k].endsUs, static_cast<int64_t>(2 * kBlockUs))
                << c.name << " block " << k;
        }
    }
    // Evenly spaced once steady: after the first fragments (and away from a
    // stall's catching up), every gap is one block give or take the source's
    // own jitter (7 ms) and the slack: never two close together.
    const bool stalled = std::string(c.name) == "stall";
    for (size_t k = 4; k < posted.size(); ++k) {
        const int64_t gap = posted[k].atUs - posted[k - 1].atUs;
        if (stalled && posted[k].block >= 20 && posted[k].block < 24) {
            continue;
        }
        EXPECT_GE(gap, static_cast<int64_t>(kBlockUs) - 10000) << c.name << " block " << k;
        EXPECT_LE(gap, static_cast<int64_t>(kBlockUs) + 10000) << c.name << " block " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, CapturePace,
                         ::testing::Values(PaceCase{"one_block", Steady(30, 1, 2000)},
                                           PaceCase{"two_blocks", Steady(30, 2, 2000)},
                                           PaceCase{"jitter", Jittery()},
                                           PaceCase{"stall", Stalled()}),
                         [](const ::testing::TestParamInfo<PaceCase>& info) {
                             return std::string(info.param.name);
                         });

// A stall's four blocks: the three oldest go at once, and the last a block
// later, as the last of any fragment.
TEST(CapturePaceStall, TheOldestGoAtOnce) {
    const std::vector<Posted> posted = RunSource(PaceCase{"stall", Stalled()});
    ASSERT_GE(posted.size(), 24u);
    EXPECT_EQ(posted[20].atUs, posted[21].atUs);
    EXPECT_EQ(posted[21].atUs, posted[22].atUs);
    EXPECT_GT(posted[23].atUs - posted[22].atUs, static_cast<int64_t>(kBlockUs) - 3000);
}

// Reset and TakeDone hand over what the pace holds back, so stopping
// returns every buffer at once.
TEST(CapturePaceStop, TakeDoneTakesWhatThePaceHolds) {
    CaptureQueue queue;
    std::vector<uint8_t> memory(2 * kBlockBytes);
    WaveHeader headers[2];
    for (int k = 0; k < 2; ++k) {
        headers[k].data = memory.data() + k * kBlockBytes;
        headers[k].bufferLength = kBlockBytes;
        ASSERT_TRUE(CaptureQueue::Prepare(&headers[k]));
        ASSERT_TRUE(queue.Add(&headers[k]));
    }
    queue.Start();
    std::vector<uint8_t> fragment(2 * kBlockBytes, 1);
    ASSERT_EQ(queue.Fill(fragment.data(), fragment.size()), fragment.size());
    WaveHeader* out[CaptureQueue::kCapacity];
    ASSERT_EQ(queue.TakeDue(1000000, kBytesPerSecond, out), 1);
    EXPECT_EQ(out[0], &headers[0]);
    EXPECT_TRUE(queue.Holds(&headers[1]));
    EXPECT_FALSE(queue.Unprepare(&headers[1]));
    EXPECT_EQ(queue.NextDueUs(), 1000000 +
                                     static_cast<int64_t>(kBlockBytes) * 1000000 / kBytesPerSecond -
                                     CaptureQueue::kPaceSlackUs);
    EXPECT_EQ(queue.TakeDone(out), 1);
    EXPECT_EQ(out[0], &headers[1]);
    EXPECT_EQ(queue.NextDueUs(), -1);
}

}  // namespace
