// The room acoustics room: the response read at its own rate, analysed, and
// its table written.
#include "app/room/acoustics_room.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/figure_file.h"
#include "app/measure/measure_outputs.h"
#include "app/room/room_outputs.h"
#include "app/room/room_table.h"
#include "app/run_record.h"
#include "files/files.h"
#include "platform/platform.h"
#include "room/room.h"

namespace {

// One line on stderr naming the file and the cause, as the measurement's
// rooms say theirs.
using measure_room::Fail;
using measure_room::WriteFailure;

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
    const int64_t most =
        std::min(kMostRoomSamples, static_cast<int64_t>(kLongestRoomSeconds * rate));
    ChannelTap tap(o.channel == 1 ? 1 : 0, most + 1);
    reader.SetTap(&tap);
    // The file's own frames, not resampled.
    for (;;) {
        const int n = reader.ReadToTap();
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
                      "is longer than %.0f s; at %d Hz an impulse response of at most that is "
                      "analysed",
                      static_cast<double>(most) / rate, rate);
        return Fail(o.input, cause);
    }
    std::vector<double>& x = tap.Samples();
    const room::RoomAnalysis analysis =
        room::AnalyseRoom(x.data(), static_cast<int64_t>(x.size()), rate);
    if (!analysis.ok) {
        return Fail(o.input, analysis.error.c_str());
    }
    const char* target = o.csv != nullptr ? o.csv : "-";
    // A table on standard output, a device or a pipe has no sidecar: there
    // is no folder beside it to hold one.
    struct stat st;
    const bool noSidecar =
        std::strcmp(target, "-") == 0 || (stat(target, &st) == 0 && !S_ISREG(st.st_mode));
    plot::Format format = plot::Format::Png;
    if (o.plot != nullptr && !plot::FormatOfName(o.plot, &format)) {
        return Fail(o.plot, "names no picture format: end it in .png, .svg or .pdf");
    }
    files::Json record;
    std::string why;
    if (!RoomRecord(analysis, o.input, o.channel == 1 ? "right" : "left", &record, &why)) {
        return Fail(o.input, why.c_str());
    }
    // The outputs: the table, its sidecar beside it (not for standard
    // output), the picture; none lands on the response or on another.
    OutputFile csv;
    OutputFile sidecar;
    OutputFile picture;
    const std::string sidecarName = files::SidecarName(target);
    if (!csv.Open(target)) {
        return Fail(target, csv.Error());
    }
    if (!noSidecar && !sidecar.Open(sidecarName.c_str())) {
        return Fail(sidecarName.c_str(), sidecar.Error());
    }
    if (o.plot != nullptr && !picture.Open(o.plot)) {
        return Fail(o.plot, picture.Error());
    }
    if (csv.LandsOn(o.input)) {
        return Fail(target, "is the impulse response being analysed");
    }
    if (!noSidecar && sidecar.LandsOn(o.input)) {
        return Fail(sidecarName.c_str(), "is the impulse response being analysed");
    }
    if (o.plot != nullptr && picture.LandsOn(o.input)) {
        return Fail(o.plot, "is the impulse response being analysed");
    }
    if (o.plot != nullptr &&
        (picture.SamePlaceAs(csv) || (!noSidecar && picture.SamePlaceAs(sidecar)))) {
        return Fail(o.plot, "is also the table or its sidecar");
    }
    if (!WriteRoomTable(csv.Stream(), analysis)) {
        return WriteFailure(target, errno);
    }
    if (!noSidecar) {
        if (!WriteSidecar(sidecar, target, RoomTableColumns(), record, &why)) {
            return WriteFailure(sidecarName.c_str(), errno);
        }
    }
    if (o.plot != nullptr) {
        const std::string compact = files::CompactText(record);
        const PngText texts[] = {{"Software", kVersionText}, {"Kestrelan run", compact.c_str()}};
        if (!WriteFigure(RoomFigure(analysis, o.input), format, kRoomFigureWidth, kRoomFigureHeight,
                         picture, texts, 2, &why)) {
            return Fail(o.plot, why.c_str());
        }
    }
    OutputFile* outputs[3];
    const char* names[3];
    int count = 0;
    outputs[count] = &csv;
    names[count++] = target;
    if (!noSidecar) {
        outputs[count] = &sidecar;
        names[count++] = sidecarName.c_str();
    }
    if (o.plot != nullptr) {
        outputs[count] = &picture;
        names[count++] = o.plot;
    }
    for (int i = 0; i < count; ++i) {
        if (!outputs[i]->Finish()) {
            return Fail(names[i], outputs[i]->Error());
        }
    }
    if (!PublishTogether(outputs, count)) {
        for (int i = 0; i < count; ++i) {
            if (outputs[i]->Error()[0] != '\0') {
                return Fail(names[i], outputs[i]->Error());
            }
        }
        return Fail(names[0], "could not be put in place");
    }
    return 0;
}
