// files/sound_file.h: a sound file streamed as the capture would deliver it.
//
// SoundFileReader opens any file libsndfile reads (WAV, FLAC, Ogg/Vorbis,
// Ogg/Opus, MP3, AIFF; 8- to 32-bit integer and float samples) and hands out
// stereo frames of signed 16-bit samples at 44100 Hz, left then right:
//   - a mono file gives the same sample on both sides; a file with more than
//     two channels gives its first two (ChannelsDropped says so);
//   - a file at another rate is resampled with soxr, flat to 20.2 kHz (to
//     95.5 % of a lower Nyquist frequency);
//   - samples are scaled by 32768 and rounded, so 16-bit files come through
//     unchanged; louder floats are clipped to the 16-bit range.
// A WAV, AIFF, 8SVX, AU, W64, NIST SPHERE or VOC file whose header states
// more audio than the file holds is refused as truncated, unless the stated
// size is a placeholder of a writer that did not know the length (0,
// 0x7FFFF000 to 0x7FFFFFFF, 0xFFFFF000 and up): such a file is read to its
// end, past what a 32-bit size can state too (the audio chunk is then read
// as raw samples of its format). An IRCAM file, or an AU file of unknown
// size, is truncated when its audio ends inside a frame. A header with a rate of 0 or one
// beyond 768 kHz is refused with that rate. A file that ends before the
// frames its header promised, or that fails to decode, makes Read fail with
// the cause (an Ogg stream whose last page is there but whose decoding
// stops early is damaged, not truncated). Close (or the destructor)
// releases the file; buffers are allocated once per open file.
#pragma once

#include <cstdint>

constexpr int kOutputRate = 44100;

struct SoundFileState;

// Sees the file's own frames as they are read, before any conversion: at
// FileRate(), stereo floats (full scale 1.0; a mono file's sample on both
// sides, the first two channels of more), in the file's order. Take is
// called from within Read, at most a few thousand frames at a time.
class FileFrameTap {
public:
    virtual ~FileFrameTap() = default;
    virtual void Take(const float* stereo, int frames) = 0;
    // The same frames when the file holds 16-bit samples and the reader has
    // them as such (stereo, left then right); by default converted to
    // floats (divided by 32768, exactly) and given to Take.
    virtual void TakeInt16(const int16_t* stereo, int frames);
};

// How the file stores its samples: integers of `bits` bits, or floating
// point with the resolution of `bits`-bit integers (float and double files:
// 24, a float's significand; lossy formats, decoded to floats: 16).
struct SampleFormat {
    int bits = 16;
    bool floatingPoint = false;
};

class SoundFileReader {
public:
    SoundFileReader() = default;
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    // False when the file is missing, unreadable, not a regular file (a pipe
    // or a device: opened without waiting, then refused), not a sound file or
    // holds no audio; Error() then says why.
    bool Open(const char* path);
    void Close();

    int FileRate() const;
    int FileChannels() const;
    int64_t FileFrames() const;  // at the file's rate, as its header says
    bool ChannelsDropped() const { return FileChannels() > 2; }
    // Frames Read will hand out in all, at 44100 Hz (exact when the file is at
    // 44100 Hz, to within a frame or two when it is resampled; INT64_MAX when
    // the file does not say).
    int64_t ExpectedFrames() const;

    // Up to `frames` stereo frames into out (2 x frames samples). Returns the
    // frames written: fewer than asked only at the end of the file, 0 after
    // it, -1 on failure (the file is damaged or truncated; see Error()).
    int Read(int16_t* out, int frames);

    // The file's own frames, at its own rate, to the tap alone: no
    // resampling and no 16-bit samples (for a reader that only measures;
    // not mixed with Read). Returns the frames read: 0 at the end of the
    // file, -1 on failure (see Error()).
    int ReadToTap();
    SampleFormat FileSampleFormat() const;
    // The size and CRC-32 (Crc32 of files/mic_file.h) of the whole file:
    // taken from its bytes as they were read, what was never read (the
    // rest after an early stop, a part the library skipped) read now.
    // False (Error() says why) when the file cannot be read to its end.
    bool FileChecksum(uint64_t* size, uint32_t* crc);

    const char* Error() const { return error_; }
    // Not owned; null for none. Set before the first Read.
    void SetTap(FileFrameTap* tap) { tap_ = tap; }

private:
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int FillInput();
    int ReadDirect(int16_t* out, int frames);
    int ReadShortsToTap();
    int EndOfFile();
    void FailTruncated();

    SoundFileState* state_ = nullptr;
    FileFrameTap* tap_ = nullptr;
    char error_[256] = {};
};
