// platform/headless_audio.h: what a test can do to the headless audio devices.
//
// Capture: a scripted wave-input device. A test chooses how many input
// devices there are and which formats each accepts, then feeds PCM bytes.
// Fed bytes fill the queued buffers of the open device in queue order; each
// buffer that becomes full is marked done and one MM_WIM_DATA (lparam = the
// WaveHeader*) is posted to the receiving thread. Bytes that find no queued
// buffer, or arrive while the device is stopped, are lost, as with a real
// device. WaitCaptureIdle waits in real time until the receiving thread has
// given every posted buffer back, so a test never depends on timing.
//
// Sound: the headless mixer runs no thread of its own. It mixes only when a
// test asks (MixSound), exactly as the real engine mixes one block: under the
// mixer lock, reading the channels' sample memory by reference.
//
// Every function here is thread-safe. They may be called from a test's body
// or from its sleep hook (platform/headless.h).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace headless {

// --- capture -----------------------------------------------------------------
// One scripted input device. A field left at 0 accepts any value; a device
// with opens = false refuses every format.
struct CaptureDevice {
    bool opens = true;
    uint32_t samplesPerSec = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    const char* name = nullptr;  // null: "Scripted input N"; device 0 is the default
};

// Forgets every capture script and statistic; one device that accepts any
// format remains. Open devices stay open but no longer receive fed bytes.
void ResetCapture();
// Replaces the list of input devices (an empty list: no device at all).
void SetCaptureDevices(const std::vector<CaptureDevice>& devices);

// The index of the open device, or -1 when none is open.
int CaptureOpenDevice();
// The indices that WaveInOpen was asked to open, in order, successful or not.
std::vector<uint32_t> CaptureOpenAttempts();
// The format the open device was opened with (all zero when none is open).
WaveFormat CaptureFormat();
// True while the open device records (started and not stopped or reset).
bool CaptureRecording();
// Counts since the last ResetCapture.
int CaptureStarts();
int CaptureCloses();
// Buffers queued in the open device and waiting for data.
int CaptureQueuedBuffers();
// Buffers posted as done and not yet given back by the receiving thread.
int CaptureOutstandingBuffers();

// Fills the queued buffers of the open recording device in order; returns the
// bytes that found room (the rest is lost). Posts one MM_WIM_DATA per buffer
// that became full, unless buffers are held back.
size_t FeedCapture(const void* bytes, size_t count);
// A hole of `count` bytes in the stream, as a sound server reports one: fed
// as silence and counted in CaptureLostBytes.
size_t FeedCaptureHole(size_t count);
// Marks the head buffer done now, with whatever it holds (bytesRecorded less
// than its length, possibly 0), and posts it. False when nothing is queued.
bool ReturnShortBuffer();
// While held, full buffers are kept back instead of posted; releasing posts
// every kept buffer in order, and so does a reset of the device.
void HoldCaptureBuffers(bool hold);
// The device disappears: it stays open and answers every call, but records
// nothing more (fed bytes are lost) and posts nothing.
void RemoveCaptureDevice();

// Waits, in real time, until the receiving thread has given back every posted
// buffer (re-queued it, or unprepared it during teardown). False on timeout.
// When this returns true the bytes of every handled buffer are in the ring.
bool WaitCaptureIdle(uint32_t timeoutMs = 5000);

// --- sound -------------------------------------------------------------------
// Forgets the lock hook and a failing start (channels are left alone).
void ResetSound();
// The next StartMixer calls fail (the output device cannot be opened).
void FailSoundStart(bool fail);
// Mixes `count` samples as the engine's mixing thread would, under the mixer
// lock, and returns the 8-bit unsigned output (128 is silence). Returns
// silence of that length when the engine is not running. May be called from
// any thread; it waits while another thread holds the mixer lock.
std::vector<uint8_t> MixSound(size_t count);
// Called on the locking thread just after LockMixer takes the lock (true)
// and just before UnlockMixer releases it (false). A test can snapshot the
// sample memory there to prove that it changes only while the lock is held.
void SetMixerLockHook(std::function<void(bool locked)> hook);
// The handles of the effect channels that are playing, in channel order.
std::vector<uint16_t> SoundPlayingHandles();

}  // namespace headless
}  // namespace platform
