// The room acoustics room: the response read at its own rate, analysed, and
// its table written.
#include "app/room/acoustics_room.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/room/room_table.h"
#include "files/files.h"
#include "platform/platform.h"
#include "room/room.h"

namespace {

// One line on stderr: "kestrelan: NAME: CAUSE", both escaped.
int Fail(const char* name, const char* cause) {
    char escapedName[512];
    char escapedCause[512];
    std::fprintf(stderr, "kestrelan: %s: %s\n",
                 platform::EscapeText(escapedName, sizeof escapedName,
                                      std::strcmp(name, "-") == 0 ? "standard output" : name),
                 platform::EscapeText(escapedCause, sizeof escapedCause, cause));
    return 1;
}

// The file's own frames, one channel of them, as the reader reads them.
class ChannelTap : public FileFrameTap {
public:
    ChannelTap(int channel, int64_t most) : channel_(channel), most_(most) {}
    void Take(const float* stereo, int frames) override {
        for (int i = 0; i < frames && static_cast<int64_t>(samples_.size()) < most_; ++i) {
            samples_.push_back(stereo[2 * i + channel_]);
        }
        taken_ += frames;
    }
    std::vector<double>& Samples() { return samples_; }
    int64_t Taken() const { return taken_; }

private:
    int channel_;
    int64_t most_;
    int64_t taken_ = 0;
    std::vector<double> samples_;
};

}  // namespace

int RunRoomCommand(const RoomOptions& o) {
    SoundFileReader reader;
    if (!reader.Open(o.input)) {
        return Fail(o.input, reader.Error());
    }
    if (o.channel == 1 && reader.FileChannels() < 2) {
        return Fail(o.input, "has one channel; --channel right names a second");
    }
    const int rate = reader.FileRate();
    const int64_t most = static_cast<int64_t>(kLongestRoomSeconds * rate);
    ChannelTap tap(o.channel == 1 ? 1 : 0, most + 1);
    reader.SetTap(&tap);
    int16_t scratch[2 * 4096];
    for (;;) {
        const int n = reader.Read(scratch, 4096);
        if (n < 0) {
            return Fail(o.input, reader.Error());
        }
        if (n == 0 || tap.Taken() > most) {
            break;
        }
    }
    if (tap.Taken() > most) {
        char cause[160];
        std::snprintf(cause, sizeof cause,
                      "is longer than %.0f s; an impulse response of at most that is analysed",
                      kLongestRoomSeconds);
        return Fail(o.input, cause);
    }
    std::vector<double>& x = tap.Samples();
    const room::RoomAnalysis analysis =
        room::AnalyseRoom(x.data(), static_cast<int64_t>(x.size()), rate);
    if (!analysis.ok) {
        return Fail(o.input, analysis.error.c_str());
    }
    const char* target = o.csv != nullptr ? o.csv : "-";
    OutputFile csv;
    if (!csv.Open(target)) {
        return Fail(target, csv.Error());
    }
    if (csv.LandsOn(o.input)) {
        return Fail(target, "is the impulse response being analysed");
    }
    if (!WriteRoomTable(csv.Stream(), analysis)) {
        char cause[128];
        std::snprintf(cause, sizeof cause, "write failed (%s)", std::strerror(errno));
        return Fail(target, cause);
    }
    if (!csv.Finish()) {
        return Fail(target, csv.Error());
    }
    OutputFile* outputs[] = {&csv};
    if (!PublishTogether(outputs, 1)) {
        return Fail(target, csv.Error());
    }
    return 0;
}
