// audio: the capture thread with its byte ring, and the test-tone generator.
// May include state/ and platform/ only; the program's engine, sample and
// pink-noise state come in as a ToneOutput.
//
// CWaveInThread records from the first wave-input device that accepts the
// format and keeps finished device buffers in a ring
// (one slot per device buffer) under one lock; the main thread reads exact
// byte counts, all or nothing. A full ring drops the arriving block and
// pauses the device until a Read frees one buffer's room or a Flush empties
// the ring; data already in the ring is never overwritten. A block tap
// (SetBlockTap) sees every block the device hands over, before the ring:
// with one set, a full ring drops the arriving block from the ring only and
// the device keeps recording, so the tap misses nothing while the main
// thread reads nothing (a menu or a message box open).
// Threads: Setup, Start, Stop and Read on the main thread; Flush on either
// (the application callback runs on the device's thread that handed the
// block over, after the lock is released, so it may call Flush). Start allocates the device
// buffers, the ring and the headers; Stop frees them; nothing else allocates.
//
// The test-tone generator (main thread only) writes ToneBuffer under the
// sound engine's lock; the engine reads it by reference while mixing. The
// capture lock and the mixer lock are never held together. Tone codes are
// the settings' tone codes: 0 none, 1 white noise, 2..9 sines of 125 Hz to
// 16 kHz, 10 pink noise.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/sound.h"

using WaveInNotify = void (*)(uint32_t code);
// Sees one block as the device handed it over: `bytes` of frames in the
// capture's format. Runs on the device's thread, under the capture lock (so
// never after Stop has returned); it must not call the capture object.
using WaveInTap = void (*)(const uint8_t* data, uint32_t bytes);
constexpr uint32_t kNotifyBlock = 1;
constexpr uint32_t kNotifyOverflow = 2;

// The wave format of plain PCM samples at the given channels, rate and bits.
platform::WaveFormat PcmFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample);

class CWaveInThread {
public:
    CWaveInThread();
    ~CWaveInThread();
    CWaveInThread(const CWaveInThread&) = delete;
    CWaveInThread& operator=(const CWaveInThread&) = delete;

    bool Setup(WaveInNotify callback, int32_t priority, uint16_t bufferCount, uint32_t bufferSize,
               uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample);
    // Null for none; set before Start.
    void SetBlockTap(WaveInTap tap) { m_Tap = tap; }
    bool Start();
    bool Stop();
    void Flush();
    bool Read(void* destination, uint32_t bytes);
    bool IsRunning() const;
    uint32_t GetBytesPerSecond() const;
    uint32_t GetBytesAvailable();

    // The capture thread's body, and the device's hand-over of a finished
    // buffer; public so the thread entry and the device can reach them.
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
    WaveInTap m_Tap = nullptr;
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

constexpr int kToneSelect = 0;   // stop, regenerate, play from the start
constexpr int kToneRefresh = 1;  // regenerate noise (codes 1 and 10) only
constexpr int kToneLevel = 3;    // regenerate at the current amplitude, no restart
// What the generator plays through: the sound engine, the looping sample it
// points at ToneBuffer, and the pink-noise state (for the program:
// SoundEngine, ToneSample and PinkState).
struct ToneOutput {
    platform::Sound* engine;
    platform::SoundFX* sample;
    PinkNoise* pink;
};
void SelectTone(const ToneOutput& output, int code, int mode);
// Whether SelectTone(output, code, kToneRefresh) does anything: the noises.
bool ToneRefreshes(int code);
// Each writes all of ToneBuffer and sets ToneLength (samples in the loop).
// A sine's loop holds whole periods; a frequency at or below 0, too low for
// one period in the buffer, or above 22 050 Hz gives silence.
void GenerateSine(double frequency);  // Hz
void GenerateWhiteNoise();
void GeneratePinkNoise(PinkNoise& state);
void PinkNoiseInit(PinkNoise& state, int32_t range);
int32_t PinkNoiseNext(PinkNoise& state);
// The program-wide random generator: state starts at 1, 0..32767 per draw.
uint32_t RandomDraw();
uint32_t RandomState();
void SetRandomState(uint32_t state);
// Steps of the "<" and ">" buttons (5 at a time, held to 1..127); false when
// the step was ignored. They change ToneAmplitude only: the caller then runs
// SelectTone(output, code, kToneLevel) and rebuilds the labels.
bool ToneLevelDown();
bool ToneLevelUp();
// trunc(46 x log10(amplitude / 127)).
int ToneLevelDb(int amplitude);
