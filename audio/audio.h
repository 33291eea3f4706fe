// audio: the capture thread with its byte ring, and the test-tone generator.
//
// CWaveInThread records from the first wave-input device that accepts the
// format on a thread of its own and keeps finished device buffers in a ring
// under one lock; the main thread reads whole 8192-byte pieces, all or
// nothing. Start allocates the device buffers and the ring, Stop frees them.
// The application callback runs on the capture thread after the lock is
// released. The test-tone generator writes ToneBuffer under the sound
// engine's lock (main thread); the engine reads it while mixing. The two
// locks are never held together.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/sound.h"

using WaveInNotify = void (*)(uint32_t code);
constexpr uint32_t kNotifyBlock = 1;
constexpr uint32_t kNotifyOverflow = 2;

class CWaveInThread {
public:
    CWaveInThread();
    ~CWaveInThread();
    CWaveInThread(const CWaveInThread&) = delete;
    CWaveInThread& operator=(const CWaveInThread&) = delete;

    bool Setup(WaveInNotify callback, int32_t priority, uint16_t bufferCount, uint32_t bufferSize,
               uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample);
    bool Start();
    bool Stop();
    void Flush();
    bool Read(void* destination, uint32_t bytes);
    bool IsRunning() const;
    uint32_t GetBytesPerSecond() const;
    uint32_t GetBytesAvailable();

    // The capture thread's body; public so the thread entry can reach it.
    void ThreadMain();
    void HandleBlock(platform::WaveHeader* header);

private:
    int32_t m_Configured = 0;
    uint32_t m_ThreadId = 0;
    platform::ThreadHandle m_Thread = nullptr;
    platform::CriticalSection m_Lock;
    platform::EventHandle m_StopEvent = nullptr;
    int32_t m_Priority = 0;
    uint16_t m_BufferCount = 0;
    uint32_t m_BufferSize = 0;
    uint32_t m_BytesAvailable = 0;
    uint8_t* m_ReadPos = nullptr;
    uint32_t m_RingSize = 0;
    uint8_t* m_DeviceMemory = nullptr;
    uint8_t* m_RingMemory = nullptr;
    platform::WaveInHandle m_Device = nullptr;
    platform::WaveHeader* m_Headers = nullptr;
    int32_t m_OverflowPause = 0;
    platform::WaveFormat m_Format{};
    WaveInNotify m_Callback = nullptr;
};

// --- test-tone generator -------------------------------------------------------
constexpr int kToneBufferSize = 16384;
extern uint8_t ToneBuffer[kToneBufferSize];
extern int32_t ToneLength;
extern int32_t ToneAmplitude;  // 1..127, 64 at start
extern uint16_t ToneChannel;

struct PinkNoise {
    int32_t maxKey = 31;
    int32_t key = 0;
    int32_t rows[5] = {};
    int32_t range = 0;
};

constexpr int kToneSelect = 0;
constexpr int kToneRefresh = 1;
constexpr int kToneLevel = 3;
void SelectTone(int code, int mode);
void GenerateSine(double frequency);
void GenerateWhiteNoise();
void GeneratePinkNoise();
void PinkNoiseInit(PinkNoise& state, int32_t range);
int32_t PinkNoiseNext(PinkNoise& state);
// The program-wide random generator: state starts at 1, 0..32767 per draw.
uint32_t RandomDraw();
uint32_t RandomState();
void SetRandomState(uint32_t state);
// Steps of the "<" and ">" buttons; false when the step was ignored.
bool ToneLevelDown();
bool ToneLevelUp();
// trunc(46 x log10(amplitude / 127)).
int ToneLevelDb(int amplitude);
