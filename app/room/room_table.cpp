// The room's table: its columns, once, and a row per band.
#include "app/room/room_table.h"

#include <cerrno>
#include <cmath>
#include <string>

namespace {

// A number with `decimals`, or nothing when there is none.
std::string Number(double value, int decimals) {
    if (!std::isfinite(value)) {
        return "";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

const char* Flag(const room::DecayFit& fit) {
    return fit.shortRange ? "short" : "ok";
}

}  // namespace

files::TableColumns RoomTableColumns() {
    return {
        {"kind", "band kind: octave, third, A or Z", "string", ""},
        {"band", "nominal mid-band frequency, or A or Z", "string", ""},
        {"mid_hz", "exact mid-band frequency", "double", "Hz"},
        {"edt_s", "early decay time EDT", "double", "s"},
        {"t20_s", "reverberation time T20", "double", "s"},
        {"t30_s", "reverberation time T30", "double", "s"},
        {"c50_db", "clarity C50", "double", "dB"},
        {"c80_db", "clarity C80", "double", "dB"},
        {"d50", "definition D50", "double", ""},
        {"ts_ms", "centre time Ts", "double", "ms"},
        {"edt_range_db", "decay range of the EDT line", "double", "dB"},
        {"t20_range_db", "decay range of the T20 line", "double", "dB"},
        {"t30_range_db", "decay range of the T30 line", "double", "dB"},
        {"edt_flag", "ok, or short: the band's range is short of 10 dB for EDT", "string", ""},
        {"t20_flag", "ok, or short: the band's range is short of 20 dB for T20", "string", ""},
        {"t30_flag", "ok, or short: the band's range is short of 30 dB for T30", "string", ""},
        {"peak_to_noise_db", "band's peak over its noise floor", "double", "dB"},
        {"truncation_s", "where the decay meets the noise, from the onset", "double", "s"},
    };
}

bool WriteRoomTable(std::FILE* out, const room::RoomAnalysis& analysis) {
    const files::TableColumns columns = RoomTableColumns();
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
        line += (i == 0 ? "" : ",") + columns[i].name;
    }
    line += '\n';
    for (const room::BandResult& b : analysis.bands) {
        const room::Decay& d = b.decay;
        const std::string fields[] = {room::KindName(b.kind),
                                      b.name,
                                      b.midHz > 0.0 ? Number(b.midHz, 2) : "",
                                      Number(d.edt.seconds, 3),
                                      Number(d.t20.seconds, 3),
                                      Number(d.t30.seconds, 3),
                                      Number(d.c50Db, 2),
                                      Number(d.c80Db, 2),
                                      Number(d.d50, 3),
                                      Number(1000.0 * d.tsS, 1),
                                      Number(d.edt.rangeDb, 1),
                                      Number(d.t20.rangeDb, 1),
                                      Number(d.t30.rangeDb, 1),
                                      Flag(d.edt),
                                      Flag(d.t20),
                                      Flag(d.t30),
                                      d.decays ? Number(d.peakToNoiseDb, 1) : "",
                                      d.decays ? Number(d.truncationS, 3) : ""};
        for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
            line += (i == 0 ? "" : ",") + fields[i];
        }
        line += '\n';
    }
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
        if (errno == 0) {
            errno = EIO;
        }
        return false;
    }
    return true;
}
