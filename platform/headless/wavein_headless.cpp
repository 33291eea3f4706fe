// The headless wave-input device: scripted by a test through
// platform/headless_audio.h. The bytes a test feeds go into the buffer queue
// (platform/common/capture_queue.h); each full buffer is posted to the
// receiving thread as MM_WIM_DATA, as a real driver would.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/common/capture_queue.h"
#include "platform/common/detail.h"
#include "platform/headless_audio.h"
#include "platform/platform.h"

namespace platform {

struct WaveIn {
    uint32_t index = 0;
    WaveFormat format{};
    detail::DoneReceiver receiver;
    // Once set it stays set. The handle is still valid and must still be closed.
    bool removed = false;
    detail::CaptureQueue queue;
    uint64_t delivered = 0;  // bytes fed while this device was the open one
};

namespace {

// The meeting point of the test, which feeds bytes, and the threads that record. The one mutex
// guards these fields and the queue of each open device, so helpers that take a CaptureScript
// expect it to be held.
struct CaptureScript {
    std::mutex mutex;
    // Signalled when a buffer comes back or the device's state changes; WaitCaptureIdle sleeps on
    // it.
    std::condition_variable changed;
    std::vector<headless::CaptureDevice> devices{headless::CaptureDevice{}};
    WaveIn* open = nullptr;  // the device that receives fed bytes
    // Every index tried, refused ones included, in order, so a test can check how the program
    // falls back from one device to the next.
    std::vector<uint32_t> attempts;
    int chosen = -1;  // the device chosen by name, or -1: every device by number
    int starts = 0;
    int closes = 0;
    bool hold = false;
    // Headers posted as done and not yet given back, with the device they
    // belong to; a header is given back by re-queueing or unpreparing it.
    std::vector<WaveHeader*> outstanding;
};

CaptureScript& Script() {
    static CaptureScript script;
    return script;
}

// A zero in the device's description accepts any value. A device with samplesPerSec 11025 and
// zeros elsewhere takes 11025 in mono or stereo but refuses 22050.
bool Accepts(const headless::CaptureDevice& d, const WaveFormat& f) {
    if (!d.opens) {
        return false;
    }
    return (d.samplesPerSec == 0 || d.samplesPerSec == f.samplesPerSec) &&
           (d.channels == 0 || d.channels == f.channels) &&
           (d.bitsPerSample == 0 || d.bitsPerSample == f.bitsPerSample);
}

// A header that is not outstanding is ignored, which is the normal case when a buffer is queued
// for the first time.
void GiveBack(CaptureScript& s, WaveHeader* header) {
    auto it = std::find(s.outstanding.begin(), s.outstanding.end(), header);
    if (it != s.outstanding.end()) {
        s.outstanding.erase(it);
        s.changed.notify_all();
    }
}

// With the script mutex held: takes the device's done buffers into
// `posting`, which hands them on once the mutex is released, unless the
// device is holding them back; a removed device posts nothing, ever.
void PostDone(CaptureScript& s, WaveIn* device, detail::DonePosting& posting) {
    if (s.hold && device == s.open && !device->removed) {
        return;
    }
    WaveHeader* done[detail::CaptureQueue::kCapacity];
    const int count = device->queue.TakeDone(done);
    if (device->removed) {
        return;
    }
    s.outstanding.insert(s.outstanding.end(), done, done + count);
    posting.to = device->receiver;
    for (int k = 0; k < count && posting.count < detail::CaptureQueue::kCapacity; ++k) {
        posting.headers[posting.count++] = done[k];
    }
}

// A scripted device's name: its own, or "Scripted input N".
void DeviceName(const headless::CaptureDevice& d, uint32_t index, char* out) {
    if (d.name != nullptr) {
        // Longer names are cut to fit. Listing and choosing both build names here, so a cut name
        // taken from the list still matches.
        std::snprintf(out, kMaxDeviceName, "%s", d.name);
    } else {
        std::snprintf(out, kMaxDeviceName, "Scripted input %u", index);
    }
}

}  // namespace

uint32_t WaveInGetNumDevs() {
    std::lock_guard<std::mutex> guard(Script().mutex);
    // A choice by name hides the other devices: the program sees one, numbered 0.
    if (Script().chosen >= 0) {
        return 1;
    }
    return static_cast<uint32_t>(Script().devices.size());
}

int WaveInListDevices(const WaveFormat& format, WaveInDevice* out, int max) {
    CaptureScript& s = Script();
    std::lock_guard<std::mutex> guard(s.mutex);
    int written = 0;
    for (uint32_t i = 0; i < s.devices.size() && written < max && out != nullptr; ++i) {
        if (format.formatTag == WAVE_FORMAT_PCM && Accepts(s.devices[i], format)) {
            DeviceName(s.devices[i], i, out[written].name);
            // Tied to the position in the script, not in the output: if the first device refuses
            // the format, no listed device is marked as the default.
            out[written].isDefault = i == 0;  // the first device stands for the default
            ++written;
        }
    }
    return written;
}

// The match is exact, and the first of two equal names wins. When nothing matches, an earlier
// choice stays in force.
bool WaveInChooseDevice(const char* name) {
    CaptureScript& s = Script();
    std::lock_guard<std::mutex> guard(s.mutex);
    for (uint32_t i = 0; i < s.devices.size() && name != nullptr; ++i) {
        char own[kMaxDeviceName];
        DeviceName(s.devices[i], i, own);
        if (std::strcmp(own, name) == 0) {
            s.chosen = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

bool SilentSoundServer(char*, size_t) {
    return false;  // the scripted devices always answer
}

void DescribeCaptureSearch(char* out, size_t size) {
    if (out != nullptr && size > 0) {
        std::snprintf(out, size, "the test backend's scripted devices offer none");
    }
}

uint32_t SoundServerReturns() {
    return 0;
}

bool WaveInChosenGone() {
    return false;  // the scripted devices never go
}

bool detail::OpenWaveIn(WaveInHandle* out, uint32_t index, const WaveFormat& format,
                        const DoneReceiver& receiver) {
    if (out == nullptr) {
        return false;
    }
    *out = nullptr;
    CaptureScript& s = Script();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.chosen >= 0) {
        index = index == 0 ? static_cast<uint32_t>(s.chosen) : UINT32_MAX;
    }
    s.attempts.push_back(index);
    if (index >= s.devices.size() || !Accepts(s.devices[index], format) ||
        format.formatTag != WAVE_FORMAT_PCM) {
        return false;
    }
    WaveIn* device = new WaveIn;
    device->index = index;
    device->format = format;
    device->receiver = receiver;
    s.open = device;
    *out = device;
    return true;
}

bool WaveInPrepareHeader(WaveInHandle device, WaveHeader* header) {
    if (device == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(Script().mutex);
    return detail::CaptureQueue::Prepare(header);
}

bool WaveInUnprepareHeader(WaveInHandle device, WaveHeader* header) {
    if (device == nullptr) {
        return false;
    }
    CaptureScript& s = Script();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (!device->queue.Unprepare(header)) {
        return false;  // still in the device's hands
    }
    GiveBack(s, header);
    return true;
}

// Queueing a buffer again is also how the receiver says it has finished with it. If the queue
// refuses the header, it stays outstanding.
bool WaveInAddBuffer(WaveInHandle device, WaveHeader* header) {
    if (device == nullptr) {
        return false;
    }
    CaptureScript& s = Script();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (!device->queue.Add(header)) {
        return false;
    }
    GiveBack(s, header);
    return true;
}

bool WaveInStart(WaveInHandle device) {
    if (device == nullptr) {
        return false;
    }
    CaptureScript& s = Script();
    std::lock_guard<std::mutex> guard(s.mutex);
    device->queue.Start();
    ++s.starts;
    s.changed.notify_all();
    return true;
}

// Posts nothing; WaveInReset is the call that hands the buffers back.
bool WaveInStop(WaveInHandle device) {
    if (device == nullptr) {
        return false;
    }
    CaptureScript& s = Script();
    std::lock_guard<std::mutex> guard(s.mutex);
    device->queue.Stop();
    s.changed.notify_all();
    return true;
}

bool WaveInReset(WaveInHandle device) {
    if (device == nullptr) {
        return false;
    }
    CaptureScript& s = Script();
    detail::DonePosting posting(device->receiver);  // after the unlock
    std::lock_guard<std::mutex> guard(s.mutex);
    device->queue.Reset();  // the partly filled buffer keeps its byte count
    const bool hold = s.hold;
    s.hold = false;  // a reset hands back the buffers held back too
    PostDone(s, device, posting);
    s.hold = hold;
    s.changed.notify_all();
    return true;
}

bool WaveInClose(WaveInHandle device) {
    if (device == nullptr) {
        return false;
    }
    CaptureScript& s = Script();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (device->queue.Queued() > 0) {
        return false;  // buffers still queued: reset first
    }
    // Buffers that are done but were held back do not reach the receiver: they are taken off the
    // queue here and no message is posted for them.
    WaveHeader* held[detail::CaptureQueue::kCapacity];
    const int count = device->queue.TakeDone(held);
    for (int k = 0; k < count; ++k) {
        GiveBack(s, held[k]);
    }
    // Closing an older device leaves a newer one as the target of fed bytes.
    if (s.open == device) {
        s.open = nullptr;
    }
    ++s.closes;
    delete device;
    s.changed.notify_all();
    return true;
}

namespace headless {

// Lets go of an open device without deleting it; it still belongs to the holder of the handle, who
// closes it with WaveInClose.
void ResetCapture() {
    CaptureScript& s = Script();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.devices.assign(1, CaptureDevice{});
    s.open = nullptr;
    s.attempts.clear();
    s.chosen = -1;
    s.starts = s.closes = 0;
    s.hold = false;
    s.outstanding.clear();
    s.changed.notify_all();
}

// An empty list stands for a machine with no inputs. A device that is already open is not
// affected.
void SetCaptureDevices(const std::vector<CaptureDevice>& devices) {
    std::lock_guard<std::mutex> guard(Script().mutex);
    Script().devices = devices;
}

int CaptureOpenDevice() {
    std::lock_guard<std::mutex> guard(Script().mutex);
    return Script().open ? static_cast<int>(Script().open->index) : -1;
}

std::vector<uint32_t> CaptureOpenAttempts() {
    std::lock_guard<std::mutex> guard(Script().mutex);
    return Script().attempts;
}

WaveFormat CaptureFormat() {
    std::lock_guard<std::mutex> guard(Script().mutex);
    return Script().open ? Script().open->format : WaveFormat{};
}

bool CaptureRecording() {
    std::lock_guard<std::mutex> guard(Script().mutex);
    return Script().open != nullptr && Script().open->queue.Recording();
}

int CaptureStarts() {
    std::lock_guard<std::mutex> guard(Script().mutex);
    return Script().starts;
}

int CaptureCloses() {
    std::lock_guard<std::mutex> guard(Script().mutex);
    return Script().closes;
}

int CaptureQueuedBuffers() {
    std::lock_guard<std::mutex> guard(Script().mutex);
    return Script().open ? Script().open->queue.Queued() : 0;
}

int CaptureOutstandingBuffers() {
    std::lock_guard<std::mutex> guard(Script().mutex);
    return static_cast<int>(Script().outstanding.size());
}

size_t FeedCaptureHole(size_t count) {
    detail::NoteCaptureLost(count);
    const std::vector<uint8_t> silence(count, 0);
    return FeedCapture(silence.data(), count);
}

size_t FeedCapture(const void* bytes, size_t count) {
    CaptureScript& s = Script();
    detail::DonePosting posting{detail::DoneReceiver{}};  // after the unlock
    std::lock_guard<std::mutex> guard(s.mutex);
    WaveIn* device = s.open;
    if (device == nullptr) {
        return 0;
    }
    device->delivered += count;
    if (device->removed) {
        return 0;
    }
    const size_t taken = device->queue.Fill(static_cast<const uint8_t*>(bytes), count);
    PostDone(s, device, posting);
    return taken;
}

bool ReturnShortBuffer() {
    CaptureScript& s = Script();
    detail::DonePosting posting{detail::DoneReceiver{}};  // after the unlock
    std::lock_guard<std::mutex> guard(s.mutex);
    WaveIn* device = s.open;
    if (device == nullptr || device->removed) {
        return false;
    }
    if (!device->queue.FinishHead()) {
        return false;
    }
    PostDone(s, device, posting);
    return true;
}

void HoldCaptureBuffers(bool hold) {
    CaptureScript& s = Script();
    detail::DonePosting posting{detail::DoneReceiver{}};  // after the unlock
    std::lock_guard<std::mutex> guard(s.mutex);
    s.hold = hold;
    if (!hold && s.open != nullptr) {
        PostDone(s, s.open, posting);
    }
}

// Acts like an unplugged device: no error is reported, the messages just stop. Buffers posted
// earlier stay outstanding until the receiver returns them.
void RemoveCaptureDevice() {
    CaptureScript& s = Script();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.open != nullptr) {
        s.open->removed = true;
        s.open->queue.Stop();
    }
    s.changed.notify_all();
}

bool WaitCaptureIdle(uint32_t timeoutMs) {
    CaptureScript& s = Script();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint32_t threadId = 0;
    {
        std::unique_lock<std::mutex> guard(s.mutex);
        if (!s.changed.wait_until(guard, deadline, [&s] { return s.outstanding.empty(); })) {
            return false;
        }
        // A procedure takes each buffer before the call that finished it
        // returns: nothing is left to wait for.
        threadId = s.open != nullptr ? s.open->receiver.threadId : 0;
    }
    if (threadId == GetCurrentThreadId()) {
        return true;  // the caller takes its own messages
    }
    // Every buffer is back; the receiving thread may still be finishing the
    // last one (its notification runs after it hands the buffer back).
    while (threadId != 0 && !detail::ThreadWaitsIdle(threadId)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

}  // namespace headless
namespace detail {
uint64_t WaveInBytesDelivered(WaveInHandle device) {
    std::lock_guard<std::mutex> guard(Script().mutex);
    return device != nullptr ? device->delivered : 0;
}
}  // namespace detail

}  // namespace platform
