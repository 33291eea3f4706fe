// CWaveInThread: the capture thread and its byte ring.
//
// The device fills buffers and hands each finished one to HandleBlock on its
// own thread (the one that takes the sound server's traffic), which copies it
// into the ring and hands the buffer straight back to the device: no thread
// wakes for a block but the main thread, told by the callback. The capture
// thread itself only waits for Stop (and takes MM_WIM_DATA posted to it). The ring has one slot per
// device buffer. The first block after a flush places the read position at the slot of its own
// buffer index; each later block fills the slot after the unread bytes, so
// consecutive blocks fill consecutive slots and reads follow them.
#include <cstring>
#include <new>

#include "audio/audio.h"

using namespace platform;

namespace {

// How long Stop waits for the capture thread before it lets it go.
constexpr uint32_t kStopWaitMs = 2000;
// The capture thread sleeps until a device buffer comes back or Stop posts
// its wake-up (either message wakes it at once); this is only a backstop.
constexpr uint32_t kIdleWaitMs = 1000;
constexpr uint16_t kMinBuffers = 4;
constexpr uint32_t kMinBufferSize = 80;

uint32_t WaveInThreadProc(void* arg) {
    static_cast<CWaveInThread*>(arg)->ThreadMain();
    return 0;
}

void BlockDone(void* instance, WaveHeader* header) {
    static_cast<CWaveInThread*>(instance)->HandleBlock(header);
}

bool IsPriorityLevel(int32_t priority) {
    switch (priority) {
        case THREAD_PRIORITY_IDLE:
        case THREAD_PRIORITY_LOWEST:
        case THREAD_PRIORITY_BELOW_NORMAL:
        case THREAD_PRIORITY_NORMAL:
        case THREAD_PRIORITY_ABOVE_NORMAL:
        case THREAD_PRIORITY_HIGHEST:
        case THREAD_PRIORITY_TIME_CRITICAL:
            return true;
        default:
            return false;
    }
}

}  // namespace

CWaveInThread::CWaveInThread() {
    m_StopEvent = CreateEvent(true, false);
}

CWaveInThread::~CWaveInThread() {
    Stop();
    CloseEvent(m_StopEvent);
    m_StopEvent = nullptr;
}

WaveFormat PcmFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample) {
    WaveFormat format;
    format.formatTag = WAVE_FORMAT_PCM;
    format.channels = channels;
    format.samplesPerSec = samplesPerSec;
    format.blockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
    format.avgBytesPerSec = format.blockAlign * samplesPerSec;
    format.bitsPerSample = bitsPerSample;
    return format;
}

bool CWaveInThread::Setup(WaveInNotify callback, int32_t priority, uint16_t bufferCount,
                          uint32_t bufferSize, uint16_t channels, uint32_t samplesPerSec,
                          uint16_t bitsPerSample) {
    if (m_Configured) {
        return false;
    }
    if (bufferCount < kMinBuffers || bufferSize < kMinBufferSize) {
        return false;
    }
    if ((channels != 1 && channels != 2) || (bitsPerSample != 8 && bitsPerSample != 16)) {
        return false;
    }
    if (samplesPerSec != 8000 && samplesPerSec != 11025 && samplesPerSec != 22050 &&
        samplesPerSec != 44100) {
        return false;
    }
    if (!IsPriorityLevel(priority)) {
        return false;
    }
    // The ring's size must fit its 32-bit count.
    if (static_cast<uint64_t>(bufferCount) * bufferSize > 0xFFFFFFFFull) {
        return false;
    }
    m_Callback = callback;
    m_Priority = priority;
    m_BufferCount = bufferCount;
    m_BufferSize = bufferSize;
    m_Format = PcmFormat(channels, samplesPerSec, bitsPerSample);
    m_RingSize = static_cast<uint32_t>(bufferCount) * bufferSize;
    m_Configured = 1;
    return true;
}

bool CWaveInThread::Start() {
    if (m_Thread != nullptr || !m_Configured) {
        return false;
    }
    m_Thread = CreateThread(&WaveInThreadProc, this, &m_ThreadId);
    if (m_Thread == nullptr || !IsThreadActive(m_Thread) || m_Device != nullptr) {
        Stop();
        return false;
    }

    bool allocated = false;
    {
        Lock lock(m_Lock);
        m_DeviceMemory = new (std::nothrow) uint8_t[m_RingSize]();
        m_RingMemory = new (std::nothrow) uint8_t[m_RingSize]();
        m_Headers = new (std::nothrow) WaveHeader[m_BufferCount]();
        allocated = m_DeviceMemory != nullptr && m_RingMemory != nullptr && m_Headers != nullptr;
    }
    if (!allocated) {
        Stop();  // frees whatever was allocated
        return false;
    }

    const uint32_t devices = WaveInGetNumDevs();
    for (uint32_t index = 0; index < devices; ++index) {
        WaveInHandle device = nullptr;
        if (!WaveInOpenWithProc(&device, index, m_Format, &BlockDone, this)) {
            continue;
        }
        {
            Lock lock(m_Lock);
            m_Device = device;
            for (uint32_t i = 0; i < m_BufferCount; ++i) {
                WaveHeader& header = m_Headers[i];
                header.data = m_DeviceMemory + i * m_BufferSize;
                header.bufferLength = m_BufferSize;
                header.user = i;
                WaveInPrepareHeader(m_Device, &header);
                WaveInAddBuffer(m_Device, &header);
            }
        }
        Flush();
        SetThreadPriority(m_Thread, m_Priority);
        {
            Lock lock(m_Lock);
            m_OverflowPause = 0;
        }
        // Outside the lock: starting may wait for the device's thread, which
        // takes the lock to hand over a block.
        WaveInStart(device);
        return true;
    }

    Stop();
    return false;
}

bool CWaveInThread::Stop() {
    if (m_Thread == nullptr) {
        return false;
    }
    SetThreadPriority(m_Thread, THREAD_PRIORITY_NORMAL);
    SetEvent(m_StopEvent);
    PostThreadMessage(m_ThreadId, 0, 0, 0);  // wakes the thread to see the event
    // A thread that does not end in time is abandoned. Teardown goes on: the
    // device and memory are released under the lock, and a late block finds
    // no headers and is ignored.
    WaitForThread(m_Thread, kStopWaitMs);
    CloseThread(m_Thread);
    m_Thread = nullptr;
    m_ThreadId = 0;

    // The device is let go outside the lock, since its thread takes the lock
    // to hand over a block and closing waits for that thread. From here on a
    // block handed over (or given back by the reset) finds no device and
    // stays where it is.
    WaveInHandle device = nullptr;
    {
        Lock lock(m_Lock);
        device = m_Device;
        m_Device = nullptr;
    }
    if (device != nullptr) {
        WaveInStop(device);
        WaveInReset(device);
        for (uint32_t i = 0; i < m_BufferCount; ++i) {
            WaveInUnprepareHeader(device, &m_Headers[i]);
        }
        WaveInClose(device);
    }
    Lock lock(m_Lock);
    delete[] m_DeviceMemory;
    m_DeviceMemory = nullptr;
    delete[] m_RingMemory;
    m_RingMemory = nullptr;
    delete[] m_Headers;
    m_Headers = nullptr;
    m_ReadPos = nullptr;
    m_BytesAvailable = 0;
    m_OverflowPause = 0;
    return true;
}

void CWaveInThread::Flush() {
    Lock lock(m_Lock);
    m_ReadPos = nullptr;
    if (m_OverflowPause) {
        SetThreadPriority(m_Thread, m_Priority);
        WaveInStart(m_Device);
        m_OverflowPause = 0;
    }
}

bool CWaveInThread::Read(void* destination, uint32_t bytes) {
    Lock lock(m_Lock);
    if (destination == nullptr || m_ReadPos == nullptr || bytes > m_BytesAvailable) {
        return false;
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint8_t* const ringEnd = m_RingMemory + m_RingSize;
    const uint32_t toEnd = static_cast<uint32_t>(ringEnd - m_ReadPos);
    if (bytes > toEnd) {
        const uint32_t rest = bytes - toEnd;
        std::memcpy(out, m_ReadPos, toEnd);
        std::memcpy(out + toEnd, m_RingMemory, rest);
        m_ReadPos = m_RingMemory + rest;
    } else {
        std::memcpy(out, m_ReadPos, bytes);
        m_ReadPos += bytes;
    }
    m_BytesAvailable -= bytes;
    if (m_OverflowPause && m_BytesAvailable + m_RingSize / m_BufferCount <= m_RingSize) {
        SetThreadPriority(m_Thread, m_Priority);
        WaveInStart(m_Device);
        m_OverflowPause = 0;
    }
    return true;
}

bool CWaveInThread::IsRunning() const {
    return m_Configured && m_Thread != nullptr;
}

uint32_t CWaveInThread::GetBytesPerSecond() const {
    return m_Configured ? m_Format.avgBytesPerSec : 0;
}

uint32_t CWaveInThread::GetBytesAvailable() {
    Lock lock(m_Lock);
    return m_BytesAvailable;
}

void CWaveInThread::ThreadMain() {
    for (;;) {
        if (WaitForEvent(m_StopEvent, 0)) {
            return;
        }
        Message msg;
        while (PeekMessage(&msg, true)) {
            if (msg.id == MM_WIM_DATA) {
                HandleBlock(reinterpret_cast<WaveHeader*>(msg.lparam));
            }
        }
        WaitThreadMessage(kIdleWaitMs);
    }
}

void CWaveInThread::HandleBlock(WaveHeader* header) {
    uint32_t code = 0;
    {
        Lock lock(m_Lock);
        // Only our own headers are handled: a stray message (one left over
        // from a device closed earlier) must not index the ring.
        const uintptr_t first = reinterpret_cast<uintptr_t>(m_Headers);
        const uintptr_t at = reinterpret_cast<uintptr_t>(header);
        const bool ours = header != nullptr && m_Headers != nullptr && m_Device != nullptr &&
                          at >= first && at < first + m_BufferCount * sizeof(WaveHeader) &&
                          (at - first) % sizeof(WaveHeader) == 0;
        if (ours) {
            WaveInUnprepareHeader(m_Device, header);
            const uint32_t i = static_cast<uint32_t>((at - first) / sizeof(WaveHeader));
            const uint32_t length = m_BufferSize;
            if (m_ReadPos == nullptr) {
                m_ReadPos = m_RingMemory + i * length;
                m_BytesAvailable = 0;
            }
            // The block goes into the slot right after the unread bytes. While
            // no block has been dropped that is slot i; after a drop the device
            // buffers are one turn ahead of the ring, and writing slot i would
            // overwrite bytes not yet read.
            const uint32_t readOffset = static_cast<uint32_t>(m_ReadPos - m_RingMemory);
            const uint32_t writeOffset = static_cast<uint32_t>(
                (static_cast<uint64_t>(readOffset) + m_BytesAvailable) % m_RingSize);
            uint8_t* const slot = m_RingMemory + writeOffset;
            const uint32_t recorded =
                header->bytesRecorded < length ? header->bytesRecorded : length;
            if (m_Tap != nullptr) {
                m_Tap(header->data, recorded);
            }
            if (m_BytesAvailable + length > m_RingSize && m_Tap != nullptr) {
                // The tap has the block; the ring, full, lets it go and the
                // device records on.
                code = kNotifyOverflow;
            } else if (m_BytesAvailable + length > m_RingSize) {
                SetThreadPriority(m_Thread, THREAD_PRIORITY_NORMAL);
                WaveInStop(m_Device);
                m_OverflowPause = 1;
                code = kNotifyOverflow;
            } else {
                std::memcpy(slot, header->data, recorded);
                std::memset(slot + recorded, 0, length - recorded);
                m_BytesAvailable += length;
                code = kNotifyBlock;
            }
            *header = WaveHeader{};
            header->data = m_DeviceMemory + i * m_BufferSize;
            header->bufferLength = m_BufferSize;
            header->user = i;
            WaveInPrepareHeader(m_Device, header);
            WaveInAddBuffer(m_Device, header);
        }
    }
    if (m_Callback != nullptr && code != 0) {
        m_Callback(code);
    }
}
