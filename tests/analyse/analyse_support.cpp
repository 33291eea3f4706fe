#include "tests/analyse/analyse_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "analysis/analysis.h"
#include "app/window/app.h"
#include "files/wav_file.h"
#include "gfx/shapes.h"
#include "gfx/surface.h"
#include "platform/headless.h"
#include "platform/headless_audio.h"
#include "state/objects.h"

extern char** environ;

namespace analyse_test {

namespace {

int Spawn(const std::string& program, const std::vector<std::string>& args,
          const std::string& outPath, const std::string& errPath,
          const std::function<void(int)>& during = nullptr, int* signal = nullptr) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) {
            env.emplace_back(*e);
        }
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(&e[0]);
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int rc =
        program.find('/') != std::string::npos
            ? posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data())
            : posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    if (during) {
        during(pid);
    }
    // A program that does not end by the deadline (one waiting on a pipe,
    // say) is stopped and counts as failed, so the test reports it.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == pid && WIFSIGNALED(status) && signal != nullptr) {
        *signal = WTERMSIG(status);
    }
    if (done != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Captured output goes to files outside the working directory, so a test
// that lists the directory sees only what the program wrote.
std::string CapturePath(const char* what) {
    return std::string("/tmp/kestrelan-analyse-") + std::to_string(getpid()) + "-" + what;
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& args) {
    return RunProgramWith(args, nullptr);
}

RunResult RunProgramWith(const std::vector<std::string>& args,
                         const std::function<void(int)>& during) {
    RunResult r;
    const std::string out = CapturePath("out");
    const std::string err = CapturePath("err");
    r.status =
        Spawn(std::string(KESTRELAN_BINARY_DIR) + "/kestrelan", args, out, err, during, &r.signal);
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

bool HaveSox() {
    static const bool have = RunTool("sox", {"--version"});
    return have;
}

bool HaveTool(const std::string& program, const std::string& probe) {
    return RunTool(program, {probe});
}

bool RunTool(const std::string& program, const std::vector<std::string>& args) {
    const std::string out = CapturePath("tool");
    const int rc = Spawn(program, args, out, out);
    std::remove(out.c_str());
    return rc == 0;
}

bool Sox(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-R", "-D"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool("sox", all);
}

bool ParseCsv(const std::string& text, Csv* csv) {
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream cells(line);
        while (std::getline(cells, field, ',')) {
            fields.push_back(field);
        }
        if (first) {
            csv->header = fields;
            first = false;
            continue;
        }
        if (fields.size() != csv->header.size()) {
            return false;
        }
        std::vector<double> row;
        for (const std::string& f : fields) {
            char* end = nullptr;
            const double v = std::strtod(f.c_str(), &end);
            if (end == f.c_str() || *end != '\0') {
                return false;
            }
            row.push_back(v);
        }
        csv->rows.push_back(row);
    }
    return !first;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

bool WriteWavBytes(const std::string& path, int rate, int channels, int format, int bits,
                   const void* data, size_t bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    std::string h;
    auto put = [&h](uint32_t v, int size) {
        for (int i = 0; i < size; ++i) {
            h.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    const int block = channels * bits / 8;
    h += "RIFF";
    put(static_cast<uint32_t>(36 + bytes), 4);
    h += "WAVEfmt ";
    put(16, 4);
    put(static_cast<uint32_t>(format), 2);
    put(static_cast<uint32_t>(channels), 2);
    put(static_cast<uint32_t>(rate), 4);
    put(static_cast<uint32_t>(rate * block), 4);
    put(static_cast<uint32_t>(block), 2);
    put(static_cast<uint32_t>(bits), 2);
    h += "data";
    put(static_cast<uint32_t>(bytes), 4);
    const bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size() &&
                    std::fwrite(data, 1, bytes, f) == bytes;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

bool WriteWav(const std::string& path, int rate, int channels,
              const std::vector<int16_t>& samples) {
    return WriteWavBytes(path, rate, channels, 1, 16, samples.data(), samples.size() * 2);
}

// Float files through the program's own writer (files/wav_file.h).
bool WriteWav(const std::string& path, int rate, int channels, const std::vector<float>& samples) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = WriteFloatWav(f, rate, channels, samples.data(),
                                  static_cast<int64_t>(samples.size() / channels));
    return std::fclose(f) == 0 && ok;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDirectory(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                names.emplace_back(e->d_name);
            }
        }
        closedir(dir);
    }
    return names;
}

int Column(const Csv& csv, const std::string& name) {
    for (size_t i = 0; i < csv.header.size(); ++i) {
        if (csv.header[i] == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

double HammingPowerSum(int first, int count) {
    const int n = 8192;
    double sum = 0.0;
    for (int i = first; i < first + count && i < n; ++i) {
        const double w = 0.54 - 0.46 * std::cos(2.0 * M_PI * i / n);
        sum += w * w;
    }
    return sum;
}

double SineBandLevel(double amplitude, int first, int count) {
    return 10.0 * std::log10(amplitude * amplitude / 4.0 * HammingPowerSum(first, count)) - 30.0;
}

double SineBinLevel(double a, double f, int k) {
    constexpr int kWindow = 8192;
    std::complex<double> sum = 0.0;
    for (int n = 0; n < kWindow; ++n) {
        const double w = 0.54 - 0.46 * std::cos(2.0 * M_PI * n / kWindow);
        const double x = a * std::sin(2.0 * M_PI * f * n / 44100.0) * w;
        sum += x * std::polar(1.0, 2.0 * M_PI * k * n / kWindow);
    }
    return 20.0 * std::log10(std::abs(sum) / std::sqrt(static_cast<double>(kWindow))) - 30.0;
}

std::vector<std::string> PngTexts(const std::string& png) {
    std::vector<std::string> out;
    size_t i = 8;
    while (i + 12 <= png.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.data() + i);
        const uint32_t n = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (p[2] << 8) | p[3];
        if (png.compare(i + 4, 4, "tEXt") == 0) {
            std::string chunk = png.substr(i + 8, n);
            const size_t key = chunk.find('\0');
            if (key != std::string::npos) {
                chunk[key] = '=';
            }
            out.push_back(chunk);
        }
        i += 12 + n;
    }
    return out;
}

void BeginLiveProgram() {
    platform::headless::Reset();
    platform::headless::ResetCapture();
    Instance = platform::GetModuleHandle();
    BuildDistanceTable();
    OpenDisplay();
    App.Init();
}

bool OpenLiveScreen() {
    LoadScreenParts();
    return App.screen.Create(240, 320);
}

bool FeedLiveBlock(const int16_t* stereoFrames, int block) {
    const size_t fed = platform::headless::FeedCapture(
        stereoFrames + static_cast<size_t>(block) * kBlockFrames * 2, kBlockBytes);
    if (fed != static_cast<size_t>(kBlockBytes) || !platform::headless::WaitCaptureIdle()) {
        return false;
    }
    platform::DriveClock(10000u + static_cast<uint32_t>((block + 1) * kBlockFrames * 1000 / 44100));
    return true;
}

bool ParseLevels(const std::string& text, Levels* out) {
    std::string body;
    std::string totalLine;
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        at = end;
        const size_t comma = line.find(',');
        if (comma == std::string::npos) {
            return false;
        }
        const std::string kind = line.substr(0, comma);
        if (first ? kind != "row" : kind != "interval" && kind != "total") {
            return false;
        }
        line = line.substr(comma + 1);
        std::string filled;
        for (size_t i = 0; i < line.size(); ++i) {
            filled += line[i];
            if (line[i] == ',' &&
                (i + 1 == line.size() || line[i + 1] == ',' || line[i + 1] == '\n')) {
                filled += "nan";
            }
        }
        if (kind == "total") {
            totalLine = filled;
        } else {
            body += filled;
        }
        first = false;
    }
    if (totalLine.empty() || !ParseCsv(body, &out->numbers)) {
        return false;
    }
    Csv total;
    const size_t headerEnd = body.find('\n');
    if (!ParseCsv(body.substr(0, headerEnd + 1) + totalLine, &total) || total.rows.size() != 1) {
        return false;
    }
    out->total = total.rows[0];
    out->header = out->numbers.header;
    return true;
}

}  // namespace analyse_test
