// The wave-input contract (capture_contract.h): the table and its runner.
#include "tests/support/capture_contract.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/common/capture_queue.h"

namespace contract {

namespace {

using platform::WaveHeader;
using platform::WaveInHandle;
constexpr int kCapacity = platform::detail::CaptureQueue::kCapacity;

// Every chunk of a case differs from every other and from silence.
uint8_t ChunkByte(int chunk, uint32_t k) {
    return static_cast<uint8_t>((k * 7 + static_cast<uint32_t>(chunk) * 31 + 1) & 0xFF);
}

std::vector<uint8_t> ChunkBytes(int chunk) {
    std::vector<uint8_t> bytes(kChunk);
    for (uint32_t k = 0; k < kChunk; ++k) {
        bytes[k] = ChunkByte(chunk, k);
    }
    return bytes;
}

bool Deliver(WaveInHandle device, CaptureSource& source, int firstChunk, int chunks) {
    const uint64_t target =
        platform::detail::WaveInBytesDelivered(device) + static_cast<uint64_t>(chunks) * kChunk;
    for (int c = 0; c < chunks; ++c) {
        const std::vector<uint8_t> bytes = ChunkBytes(firstChunk + c);
        if (!source.Push(bytes.data(), bytes.size())) {
            return false;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (platform::detail::WaveInBytesDelivered(device) < target) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Buffers handed to the procedure, in the order they came, on whatever
// thread the device handed them over.
struct Inbox {
    std::mutex mutex;
    std::deque<WaveHeader*> headers;
};
Inbox& ProcInbox() {
    static Inbox inbox;
    return inbox;
}
void TakeBack(void* instance, WaveHeader* header) {
    Inbox& inbox = *static_cast<Inbox*>(instance);
    std::lock_guard<std::mutex> guard(inbox.mutex);
    inbox.headers.push_back(header);
}

bool gToProc = false;  // the running case's receiver

// The next buffer that came back, or null when none is waiting.
WaveHeader* NextBack() {
    if (gToProc) {
        Inbox& inbox = ProcInbox();
        std::lock_guard<std::mutex> guard(inbox.mutex);
        if (inbox.headers.empty()) {
            return nullptr;
        }
        WaveHeader* header = inbox.headers.front();
        inbox.headers.pop_front();
        return header;
    }
    platform::Message msg;
    while (platform::PeekMessage(&msg, true)) {
        if (msg.id == platform::MM_WIM_DATA) {
            return reinterpret_cast<WaveHeader*>(msg.lparam);
        }
    }
    return nullptr;
}

// A buffer came back with `chunks` chunks from chunk number `from`.
void ExpectBack(const std::vector<WaveHeader>& headers, int index, int chunks, int from) {
    SCOPED_TRACE(testing::Message() << "buffer " << index);
    WaveHeader* back = NextBack();
    ASSERT_EQ(back, &headers[static_cast<size_t>(index)]);
    EXPECT_EQ(back->flags & (platform::WHDR_DONE | platform::WHDR_INQUEUE), platform::WHDR_DONE);
    ASSERT_EQ(back->bytesRecorded, static_cast<uint32_t>(chunks) * kChunk);
    for (int c = 0; c < chunks; ++c) {
        const uint8_t* got = back->data + static_cast<size_t>(c) * kChunk;
        const std::vector<uint8_t> want = ChunkBytes(from + c);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), got)) << "chunk " << from + c;
    }
}

}  // namespace

const std::vector<Case>& Cases() {
    static const std::vector<Case> table = {
        {"FullQueueRefusesOneMoreUntilABufferComesBack",
         kCapacity + 1,
         1,
         {{Op::kAdd, 0, kCapacity - 2},
          {Op::kRefuse, 0, 0},  // already queued
          {Op::kAdd, kCapacity - 1, kCapacity - 1},
          {Op::kRefuse, kCapacity, kCapacity},  // full
          {Op::kStart},
          {Op::kDeliver, 0, 0, 1},
          {Op::kBack, 0, 0, 1, 0},
          {Op::kAdd, kCapacity, kCapacity},  // room again
          {Op::kRefuse, 0, 0},
          {Op::kReset},
          {Op::kBack, 1, kCapacity, 0},
          {Op::kNothing}}},
        {"ResetReturnsThePartlyFilledBufferWithItsBytes",
         2,
         3,
         {{Op::kAdd, 0, 1},
          {Op::kStart},
          {Op::kDeliver, 0, 0, 1},
          {Op::kNothing},
          {Op::kReset},
          {Op::kBack, 0, 0, 1, 0},
          {Op::kBack, 1, 1, 0}}},
        {"BytesAreLostWithoutAQueuedBufferOrWhileStopped",
         2,
         1,
         {{Op::kStart},
          {Op::kDeliver, 0, 0, 2},  // chunks 0 and 1: no buffer
          {Op::kAdd, 0, 0},
          {Op::kDeliver, 0, 0, 1},  // chunk 2
          {Op::kBack, 0, 0, 1, 2},
          {Op::kStop},
          {Op::kAdd, 1, 1},
          {Op::kDeliver, 0, 0, 1},  // chunk 3: stopped
          {Op::kNothing},
          {Op::kStart},
          {Op::kDeliver, 0, 0, 1},  // chunk 4
          {Op::kBack, 1, 1, 1, 4},
          {Op::kReset},
          {Op::kNothing}}},
        {"BuffersComeBackInOrderAfterAStop",
         4,
         2,
         {{Op::kAdd, 0, 3},
          {Op::kStart},
          {Op::kDeliver, 0, 0, 3},  // chunks 0..2: buffer 0 full, buffer 1 half
          {Op::kBack, 0, 0, 2, 0},
          {Op::kStop},
          {Op::kDeliver, 0, 0, 1},  // chunk 3: stopped
          {Op::kNothing},
          {Op::kReset},
          {Op::kBack, 1, 1, 1, 2},
          {Op::kBack, 2, 3, 0}}},
    };
    static const std::vector<Case> cases = [] {
        std::vector<Case> both = table;
        for (Case c : table) {
            c.name += "HandedToAProcedure";
            c.toProc = true;
            both.push_back(c);
        }
        return both;
    }();
    return cases;
}

void Run(const Case& c, CaptureSource& source) {
    platform::WaveFormat format;
    format.formatTag = platform::WAVE_FORMAT_PCM;
    format.channels = 2;
    format.samplesPerSec = 44100;
    format.bitsPerSample = 16;
    format.blockAlign = 4;
    format.avgBytesPerSec = 44100 * 4;

    const uint32_t length = static_cast<uint32_t>(c.bufferChunks) * kChunk;
    std::vector<std::vector<uint8_t>> memory(static_cast<size_t>(c.buffers),
                                             std::vector<uint8_t>(length));
    std::vector<WaveHeader> headers(static_cast<size_t>(c.buffers));
    WaveInHandle device = nullptr;
    gToProc = c.toProc;
    ProcInbox().headers.clear();
    ASSERT_TRUE(c.toProc ? platform::WaveInOpenWithProc(&device, 0, format, &TakeBack, &ProcInbox())
                         : platform::WaveInOpen(&device, 0, format, platform::GetCurrentThreadId(),
                                                nullptr));
    for (size_t i = 0; i < headers.size(); ++i) {
        headers[i].data = memory[i].data();
        headers[i].bufferLength = length;
        headers[i].user = i;
        ASSERT_TRUE(platform::WaveInPrepareHeader(device, &headers[i]));
    }

    int nextChunk = 0;
    for (size_t s = 0; s < c.steps.size() && !testing::Test::HasFatalFailure(); ++s) {
        const Step& step = c.steps[s];
        SCOPED_TRACE(testing::Message() << "step " << s);
        switch (step.op) {
            case Op::kAdd:
            case Op::kRefuse:
                for (int i = step.first; i <= step.last; ++i) {
                    EXPECT_EQ(platform::WaveInAddBuffer(device, &headers[static_cast<size_t>(i)]),
                              step.op == Op::kAdd)
                        << "buffer " << i;
                }
                break;
            case Op::kStart:
                EXPECT_TRUE(platform::WaveInStart(device));
                break;
            case Op::kStop:
                EXPECT_TRUE(platform::WaveInStop(device));
                break;
            case Op::kReset:
                EXPECT_TRUE(platform::WaveInReset(device));
                break;
            case Op::kDeliver:
                ASSERT_TRUE(Deliver(device, source, nextChunk, step.chunks))
                    << "the device did not take the bytes in time";
                nextChunk += step.chunks;
                break;
            case Op::kBack:
                for (int i = step.first, from = step.from; i <= step.last; ++i) {
                    ExpectBack(headers, i, step.chunks, from);
                    from += step.chunks;
                }
                break;
            case Op::kNothing:
                EXPECT_EQ(NextBack(), nullptr);
                break;
        }
    }

    // Teardown as the capture object does it: reset, unprepare, close.
    EXPECT_TRUE(platform::WaveInReset(device));
    while (NextBack() != nullptr) {
    }
    source.BeforeClose();
    for (WaveHeader& h : headers) {
        EXPECT_TRUE(platform::WaveInUnprepareHeader(device, &h));
    }
    EXPECT_TRUE(platform::WaveInClose(device));
}

}  // namespace contract
