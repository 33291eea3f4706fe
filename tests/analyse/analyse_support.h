// Helpers of the file analysis tests: the real program run as a child
// process (no display in its environment), sound files made with sox, the
// CSV it writes read back, and the window sums the expected levels are
// computed from.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace analyse_test {

struct RunResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out;
    std::string err;
};
// Runs the kestrelan binary of this build with `args`, in the working
// directory, without DISPLAY or WAYLAND_DISPLAY; one still running after
// two minutes is killed (status -1).
RunResult RunProgram(const std::vector<std::string>& args);
// The same, calling `during` with the process id once the program has started.
RunResult RunProgramWith(const std::vector<std::string>& args,
                         const std::function<void(int)>& during);

bool HaveSox();
// True when `program` runs with `probe` (its version or help option).
bool HaveTool(const std::string& program, const std::string& probe);
// Runs any program with these arguments; true when it exited with 0.
bool RunTool(const std::string& program, const std::vector<std::string>& args);
// Runs sox with these arguments (after "-R -D": repeatable noise, no
// dither); true when it succeeded.
bool Sox(const std::vector<std::string>& args);

struct Csv {
    std::vector<std::string> header;
    std::vector<std::vector<double>> rows;
};
// Parses CSV text; false when a row's width differs from the header's or a
// field is not a number.
bool ParseCsv(const std::string& text, Csv* csv);
std::string ReadFile(const std::string& path);
// A WAV file with the plain 44-byte header: interleaved 16-bit PCM or
// 32-bit float samples (1 = full scale); false when it cannot be written.
bool WriteWav(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples);
bool WriteWav(const std::string& path, int rate, int channels, const std::vector<float>& samples);
bool FileExists(const std::string& path);
// Names in a directory other than "." and "..".
std::vector<std::string> ListDirectory(const std::string& path);
int Column(const Csv& csv, const std::string& name);  // -1 when missing

// The meter's table (--levels): each row starts with its kind, "interval" or
// "total"; the rest of each row is numbers, empty fields (no minimum yet)
// read as NaN. The header without its "row" column.
struct Levels {
    Csv numbers;  // every row but the total
    std::vector<double> total;
    std::vector<std::string> header;
};
bool ParseLevels(const std::string& text, Levels* out);

// Sum of the squared Hamming weights of the 8192-point window over
// positions [first, first + count).
double HammingPowerSum(int first, int count);
// The level (dB) a sine of `amplitude` (1 = full scale) lasting `count`
// frames from window position `first` gives in the analysis when all its
// power falls in one band: 10 log10(A^2 / 4 x sum of w^2) - 30.
double SineBandLevel(double amplitude, int first, int count);

// The level of FFT bin k for a sine of frequency f (Hz at 44100) and
// amplitude a filling the window: the windowed transform at k, scaled as
// the analysis scales it.
double SineBinLevel(double a, double f, int k);
// The text chunks (tEXt) of a PNG file's bytes, each as "key=text".
std::vector<std::string> PngTexts(const std::string& png);

// The window's program on the headless backend, as its start makes it: the
// backend fresh, Init done, so that the test sets the settings it wants;
// then OpenLiveScreen loads the screen's parts and makes the screen.
void BeginLiveProgram();
bool OpenLiveScreen();
// Feeds captured block `block` (2048 stereo frames at 44100 Hz) to the
// headless capture device, waits until it is taken, and sets the clock to
// the time of its last sample, as the file analysis's clock reads it.
bool FeedLiveBlock(const int16_t* stereoFrames, int block);

}  // namespace analyse_test
