// The sliding sample window: filling, the one shift, and the retry.
#include <cstring>
#include <vector>

#include "analysis_fixture.h"

namespace {

// A reader whose reads succeed or fail as scripted; a successful read fills
// the block with its own sequence number.
struct ScriptedReader {
    explicit ScriptedReader(std::vector<bool> script) : results(std::move(script)) {}
    // One entry per read, in order; reads past the end of the script fail.
    std::vector<bool> results;
    size_t calls = 0;
    // Advances only on success, so a failed read leaves no gap in the numbers the blocks show.
    int16_t next = 1;
    std::vector<uint32_t> sizes;

    // Static so that it can be passed as a plain function pointer; the reader itself travels in
    // the context argument.
    static bool Read(void* context, void* destination, uint32_t bytes) {
        auto* self = static_cast<ScriptedReader*>(context);
        self->sizes.push_back(bytes);
        const bool ok = self->calls < self->results.size() && self->results[self->calls];
        ++self->calls;
        // A failed read leaves the destination untouched, which lets the tests see what the window
        // held before it.
        if (!ok)
            return false;
        int16_t* out = static_cast<int16_t*>(destination);
        for (uint32_t i = 0; i < bytes / 2; ++i)
            out[i] = self->next;
        ++self->next;
        return true;
    }
    bool Update() { return UpdateSampleWindowFrom(&ScriptedReader::Read, this); }
};

// The sequence number held by each of the four blocks of the window.
std::vector<int> Blocks() {
    std::vector<int> b;
    for (int k = 0; k < 4; ++k) {
        const int16_t* block = Samples.frames + k * kBlockFrames * 2;
        // A block must carry a single number throughout; a shift by the wrong distance would mix
        // two of them and fail here.
        for (int i = 1; i < kBlockFrames * 2; ++i)
            EXPECT_EQ(block[i], block[0]);
        b.push_back(block[0]);
    }
    return b;
}

using SampleWindowTest = AnalysisTest;

TEST_F(SampleWindowTest, FillsOneBlockPerSuccessfulReadWithoutAnalysing) {
    ScriptedReader r({true, false, true, true, true});
    EXPECT_FALSE(r.Update());
    EXPECT_EQ(Samples.fill, 2048);
    EXPECT_FALSE(r.Update());  // failed read: nothing moves
    EXPECT_EQ(Samples.fill, 2048);
    EXPECT_FALSE(r.Update());
    EXPECT_FALSE(r.Update());
    // This read completes the window, yet the result is still false: only a read into an already
    // full window reports true.
    EXPECT_FALSE(r.Update());
    EXPECT_EQ(Samples.fill, 8192);
    EXPECT_EQ(Blocks(), (std::vector<int>{1, 2, 3, 4}));
    // One block is 2048 frames of two 16-bit samples, so 8192 bytes. The failed read asked for the
    // same size.
    for (uint32_t s : r.sizes)
        EXPECT_EQ(s, 8192u);
}

TEST_F(SampleWindowTest, FullWindowShiftsOneBlockAndReadsTheNewestAtTheEnd) {
    ScriptedReader r({true, true, true, true, true, true});
    for (int k = 0; k < 4; ++k)
        ASSERT_FALSE(r.Update());
    EXPECT_TRUE(r.Update());
    EXPECT_EQ(Blocks(), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_FALSE(Samples.shifted);
    EXPECT_TRUE(r.Update());
    EXPECT_EQ(Blocks(), (std::vector<int>{3, 4, 5, 6}));
}

TEST_F(SampleWindowTest, FailedReadShiftsOnceAndTheRetryDoesNotShiftAgain) {
    ScriptedReader r({true, true, true, true, false, false, true});
    for (int k = 0; k < 4; ++k)
        ASSERT_FALSE(r.Update());
    EXPECT_FALSE(r.Update());
    EXPECT_TRUE(Samples.shifted);
    // The shift copies blocks down without clearing the last one, so block 4 appears twice until a
    // read replaces it.
    EXPECT_EQ(Blocks(), (std::vector<int>{2, 3, 4, 4}));
    // The shifted flag stops a second move here. Without it block 2 would be lost and the window
    // would hold 3, 4, 4, 4.
    EXPECT_FALSE(r.Update());
    EXPECT_EQ(Blocks(), (std::vector<int>{2, 3, 4, 4}));
    EXPECT_TRUE(r.Update());
    EXPECT_FALSE(Samples.shifted);
    EXPECT_EQ(Blocks(), (std::vector<int>{2, 3, 4, 5}));
}

TEST_F(SampleWindowTest, ADamagedFillCountNeverWritesPastTheWindow) {
    ScriptedReader r({true, true});
    // A block written at frame 7000 would end at 9048, beyond the 8192 frames of the window. The
    // count must be brought into range before the read, and a negative one starts again from zero.
    Samples.fill = 7000;
    EXPECT_FALSE(r.Update());
    EXPECT_EQ(Samples.fill, 8192);
    Samples.fill = -5;
    EXPECT_FALSE(r.Update());
    EXPECT_EQ(Samples.fill, 2048);
}

TEST_F(SampleWindowTest, WithoutBuffersOrReaderNothingIsRead) {
    ScriptedReader r({true});
    EXPECT_FALSE(UpdateSampleWindowFrom(nullptr, &r));
    FreeAnalysis();
    EXPECT_FALSE(r.Update());
    // The missing buffers are noticed before the reader is called, so no audio is taken and then
    // dropped.
    EXPECT_EQ(r.calls, 0u);
}

}  // namespace
