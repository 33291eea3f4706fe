// The wave-input contract on the SDL backend's device, on both of its
// sources: SDL's disk driver reading a pipe the test writes, and a private
// PulseAudio server whose default source reads a pipe the test writes. Each
// test runs in a process of its own, so the backend's choice of source is
// fresh. Skipped (with the reason) when the driver or the server is missing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/pulse/pulse.h"
#include "tests/support/capture_contract.h"

// Two parameterized suites run the same contract cases against a device fed through a named pipe.
// Each test first makes the pipe exist, by mkfifo or by starting the server, then opens it as a
// PipeSource and passes that to contract::Run, which feeds the bytes. The source of the audio is
// chosen through environment variables, so these are set before the first platform call in a test.
// A missing driver, server or client shows up as a skip, while a pipe that can't be opened is a
// failure.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The pid keeps processes that run at the same time apart; the removal clears what an earlier
// process with the same pid left, such as an old pipe that would make mkfifo fail.
std::string FreshDir(const char* name) {
    const fs::path dir = fs::path(::testing::TempDir()) /
                         (std::string("kestrelan_") + name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

// A pipe may take only part of the bytes, so the rest is offered again until none is left. With 0
// bytes it succeeds without a write.
bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// A pipe the device's source reads, held open for writing by the test (so
// the reader sees no end of file until BeforeClose).
class PipeSource : public contract::CaptureSource {
public:
    ~PipeSource() override { BeforeClose(); }
    bool OpenWriter(const std::string& path) {
        // Read-write, because on Linux such an open of a pipe returns at once even with no reader,
        // and a write can't raise SIGPIPE while this descriptor is itself a reader. There is no
        // O_CREAT: the pipe must already exist.
        fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
        return fd_ >= 0;
    }
    bool Push(const uint8_t* bytes, size_t count) override { return WriteAll(fd_, bytes, count); }
    // May be called more than once: -1 marks the descriptor as closed, so the destructor's call
    // after an earlier one does nothing.
    void BeforeClose() override {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

class SdlDiskCaptureContract : public ::testing::TestWithParam<contract::Case> {};

TEST_P(SdlDiskCaptureContract, Holds) {
    const std::string dir = FreshDir("contract_disk");
    const std::string fifo = dir + "/in.raw";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PipeSource source;
    // Opened before the device, since a reader that opens a pipe without a writer would block.
    ASSERT_TRUE(source.OpenWriter(fifo));
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", fifo.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
    // No delay of the driver's own, so the bytes in the pipe set the pace.
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    if (platform::WaveInGetNumDevs() == 0) {
        GTEST_SKIP() << "SDL has no disk audio driver";
    }
    contract::Run(GetParam(), source);
}

INSTANTIATE_TEST_SUITE_P(Device, SdlDiskCaptureContract, ::testing::ValuesIn(contract::Cases()),
                         contract::CaseName());

// A private PulseAudio server (its own socket and directories, no system
// configuration) whose default source reads a pipe as 44 100 Hz stereo
// 16-bit. Stopped by its pid.
class PulseServer {
public:
    ~PulseServer() {
        // A pid of 0 would signal the test's own process group. The wait reaps the child after it
        // ends.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    // Empty on success, else why it could not start.
    std::string Start(const std::string& dir) {
        const std::string run = dir + "/run";
        fs::create_directories(run);
        fs::create_directories(dir + "/home");
        fs::create_directories(dir + "/state");
        // create_directories leaves the mode to the umask; this makes it owner-only whatever the
        // umask is.
        chmod(run.c_str(), 0700);
        socket_ = run + "/native";
        fifo_ = dir + "/source.raw";
        // Without this, a client that finds no server could start one of its own. Each temporary
        // stream closes at the end of its statement, so both files are complete before the spawn.
        std::ofstream(dir + "/client.conf") << "autospawn = no\n";
        std::ofstream(dir + "/server.pa")
            << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket_
            << "\nload-module module-pipe-source source_name=contract file=" << fifo_
            << " format=s16le rate=44100 channels=2\nset-default-source contract\n";
        // The child's whole environment, replacing the test's. The bus address names a socket
        // nobody creates, which keeps the server off the session bus.
        const std::string env[] = {"HOME=" + dir + "/home",
                                   "XDG_RUNTIME_DIR=" + run,
                                   "PULSE_RUNTIME_PATH=" + run,
                                   "PULSE_STATE_PATH=" + dir + "/state",
                                   "PULSE_CLIENTCONFIG=" + dir + "/client.conf",
                                   "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/no-bus",
                                   "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "")};
        // Points into the strings of env, which must outlive the spawn.
        std::vector<char*> envp;
        for (const std::string& e : env) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        const std::string script = dir + "/server.pa";
        // Staying in the foreground makes pid_ the server itself, not a launcher that exits; the
        // idle time of -1 keeps it running with no client connected.
        const char* argv[] = {"pulseaudio",
                              "-n",
                              "-F",
                              script.c_str(),
                              "--daemonize=no",
                              "--system=false",
                              "--use-pid-file=no",
                              "--exit-idle-time=-1",
                              "--disallow-exit",
                              "--realtime=no",
                              "--high-priority=no",
                              "--log-target=stderr",
                              "--log-level=0",
                              nullptr};
        if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, const_cast<char**>(argv),
                         envp.data()) != 0) {
            pid_ = 0;
            return "pulseaudio is not installed";
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Both are needed: the script loads the socket module before the pipe source, so the
        // socket can answer while the pipe is still missing.
        while (!Answers() || !fs::exists(fifo_)) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Already reaped, so the destructor must not signal a pid that may now belong to
                // another process. On the timeout below pid_ stays set, and the destructor stops
                // the server.
                pid_ = 0;
                return "PulseAudio ended at start";
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return "PulseAudio did not answer";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // For the client side in this process; the server got its own copy above. Clearing
        // SDL_AUDIODRIVER keeps an inherited driver choice from deciding the source.
        setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
        setenv("PULSE_CLIENTCONFIG", (dir + "/client.conf").c_str(), 1);
        unsetenv("SDL_AUDIODRIVER");
        return "";
    }

    const std::string& Fifo() const { return fifo_; }

private:
    bool Answers() const {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        // The path must fit with its terminating zero: where sun_path has 108 bytes, 107
        // characters fit and 108 don't. A longer path never answers, so Start runs to its
        // deadline.
        if (fd < 0 || socket_.size() >= sizeof addr.sun_path) {
            if (fd >= 0) {
                close(fd);
            }
            return false;
        }
        std::memcpy(addr.sun_path, socket_.c_str(), socket_.size() + 1);
        // Succeeds as soon as the server listens, even before it accepts.
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        return ok;
    }

    pid_t pid_ = 0;
    std::string socket_;
    std::string fifo_;
};

class PulseCaptureContract : public ::testing::TestWithParam<contract::Case> {};

TEST_P(PulseCaptureContract, Holds) {
    // Declared before the source, so it is destroyed after it: the pipe is closed first, then the
    // server stopped, also when the test skips.
    PulseServer server;
    const std::string why = server.Start(FreshDir("contract_pulse"));
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    PipeSource source;
    ASSERT_TRUE(source.OpenWriter(server.Fifo()));
    // Asked only after Start has pointed the client at the private server.
    if (!platform::pulse::Available()) {
        GTEST_SKIP() << "the PulseAudio client is not built in";
    }
    contract::Run(GetParam(), source);
}

INSTANTIATE_TEST_SUITE_P(Device, PulseCaptureContract, ::testing::ValuesIn(contract::Cases()),
                         contract::CaseName());

}  // namespace
