// What a run was made with.
#include "app/run_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/command_line.h"
#include "app/mic.h"
#include "app/provenance.h"
#include "platform/platform.h"
#include "state/state.h"

namespace {

constexpr const char* kFromCommandLine = "command line";
constexpr const char* kFromDefaults = "program defaults";

std::string WordOf(const char* word, int32_t code) {
    return word != nullptr ? word : std::to_string(code);
}

// The settings file's full name, so that runs in two folders tell their
// files apart: the file's real path when it is there, else the name put in
// the working directory.
std::string FullName(const char* path) {
    char real[PATH_MAX];
    if (realpath(path, real) != nullptr) {
        return real;
    }
    char cwd[PATH_MAX];
    if (path[0] != '/' && getcwd(cwd, sizeof cwd) != nullptr) {
        return std::string(cwd) + "/" + path;
    }
    return path;
}

files::Json Setting(files::Json value, bool given, const SettingOrigins& o, const std::string& file,
                    const char* unit = nullptr) {
    files::Json entry = files::Json::object();
    entry["value"] = std::move(value);
    if (unit != nullptr) {
        entry["unit"] = unit;
    }
    if (given) {
        entry["from"] = kFromCommandLine;
    } else if (o.settingsFile != nullptr && o.settingsRead) {
        entry["from"] = file;
    } else {
        entry["from"] = kFromDefaults;
    }
    return entry;
}

}  // namespace

files::Json RunRecord(const SettingOrigins& o) {
    files::Json r = files::Json::object();
    r["program"] = kVersionText;
    r["time_utc"] = files::UtcNow();
    const std::string file = o.settingsFile != nullptr ? FullName(o.settingsFile) : "";
    files::Json settings = files::Json::object();
    settings["file"] = o.settingsFile != nullptr ? files::Json(file) : files::Json();
    settings["read"] = o.settingsFile != nullptr && o.settingsRead;
    settings["note"] = o.settingsFile == nullptr ? "not used (--settings none): program defaults"
                       : o.settingsRead          ? "read: the settings not given on the command "
                                                   "line are the file's"
                                                 : "not there: program defaults";
    r["settings_file"] = std::move(settings);
    r["scale"] = Setting(WordOf(ScaleWord(Settings.scale), Settings.scale), o.scale, o, file);
    r["weighting"] =
        Setting(WordOf(WeightWord(Settings.weighting), Settings.weighting), o.weighting, o, file);
    r["averaging"] =
        Setting(WordOf(AverageWord(Settings.averaging), Settings.averaging), o.averaging, o, file);
    r["decay"] = Setting(WordOf(DecayWord(Settings.decay), Settings.decay), o.decay, o, file);
    r["gain"] = Setting(static_cast<double>(Settings.gain), o.gain, o, file, "dB");
    r["calibration"] =
        Setting(static_cast<double>(Settings.calibration), o.calibration, o, file, "dB");
    r["monitor"] =
        Setting(WordOf(MonitorWord(Settings.monitor), Settings.monitor), o.monitor, o, file);
    r["display_sample_rate"] = Setting(Settings.displaySampleRate, false, o, file, "Hz");
    const MicCurve& mic = MicInForce();
    files::Json m = files::Json::object();
    if (mic.count >= 2) {
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(mic.checksum));
        m["file"] = mic.source;
        m["crc32"] = crc;
        if (mic.hasSensitivity) {
            m["sensitivity"] = mic.sensitivity;
        }
    } else {
        m["file"] = nullptr;
    }
    if (o.mic) {
        m["from"] = "--mic";
    } else if (mic.count >= 2 && o.settingsFile != nullptr) {
        char kept[4096 + 8];
        KeptMicPath(o.settingsFile, kept, sizeof kept);
        m["from"] = std::string("kept copy ") + kept;
    } else {
        m["from"] = kFromDefaults;
    }
    r["microphone_correction"] = std::move(m);
    return r;
}

bool AddFileFacts(files::Json& record, const char* key, const char* path, std::string* error) {
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        record[key] = files::Json{{"name", path}, {"note", "not a regular file: not read twice"}};
        return true;
    }
    files::FileFacts facts;
    if (!files::ReadFileFacts(path, &facts, error)) {
        return false;
    }
    record[key] = files::FileFactsJson(facts);
    return true;
}

bool AddSoundFileFacts(files::Json& record, const char* key, const char* path,
                       SoundFileReader& reader, std::string* error) {
    files::FileFacts facts;
    facts.name = path;
    if (!reader.FileChecksum(&facts.size, &facts.crc32)) {
        *error = reader.Error();
        return false;
    }
    record[key] = files::FileFactsJson(facts);
    return true;
}

std::string TableUrl(const char* table) {
    if (std::strcmp(table, "-") == 0) {
        return "-";
    }
    const char* slash = std::strrchr(table, '/');
    return slash != nullptr ? slash + 1 : table;
}

bool WriteSidecar(OutputFile& out, const char* table, const files::TableColumns& columns,
                  const files::Json& record, std::string* error) {
    if (!files::WriteMetadata(out.Stream(),
                              files::TableMetadata(TableUrl(table), columns, record))) {
        *error = std::string("write failed (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool PublishSidecar(const char* sidecar, const char* table, const files::TableColumns& columns,
                    const files::Json& record, std::string* error) {
    OutputFile out;
    if (!out.Open(sidecar)) {
        *error = out.Error();
        return false;
    }
    if (!WriteSidecar(out, table, columns, record, error)) {
        out.Abandon();
        return false;
    }
    if (!out.Commit()) {
        *error = out.Error();
        return false;
    }
    return true;
}

bool WrittenInPlace(const char* target) {
    struct stat st;
    return std::strcmp(target, "-") == 0 || std::strncmp(target, "/dev/", 5) == 0 ||
           std::strncmp(target, "/proc/", 6) == 0 ||
           (stat(target, &st) == 0 && !S_ISREG(st.st_mode));
}

std::string SidecarFor(const char* table, const char* named) {
    if (table == nullptr) {
        return std::string();
    }
    if (WrittenInPlace(table)) {
        return named != nullptr ? named : "";
    }
    const std::string sidecar = files::SidecarName(table);
    const size_t slash = sidecar.rfind('/');
    const size_t last = slash == std::string::npos ? sidecar.size() : sidecar.size() - slash - 1;
    if (last > NAME_MAX || sidecar.size() >= PATH_MAX) {
        std::fputs("kestrelan: ", stderr);
        platform::WriteEscaped(stderr, table);
        std::fputs(": no metadata sidecar: its name would be too long\n", stderr);
        return std::string();
    }
    return sidecar;
}

void DescribeLog(const char* log, const files::TableColumns& columns, const files::Json& record) {
    const std::string sidecar = log != nullptr ? SidecarFor(log, nullptr) : "";
    if (sidecar.empty()) {
        return;
    }
    std::string why;
    if (!PublishSidecar(sidecar.c_str(), log, columns, record, &why)) {
        std::fputs("kestrelan: ", stderr);
        platform::WriteEscaped(stderr, sidecar.c_str());
        std::fputs(": the log's metadata was not written: ", stderr);
        platform::WriteEscaped(stderr, why.c_str());
        std::fputc('\n', stderr);
    }
}

int RunTexts(PngText* texts, const std::string& compact) {
    int n = ProvenanceTexts(texts);
    if (n < kMaxPngTexts) {
        texts[n++] = {"Kestrelan run", compact.c_str()};
    }
    return n;
}
