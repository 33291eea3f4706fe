// app/run_record.h: what a run was made with, said by its outputs.
//
// The record every table's metadata sidecar carries (files/metadata.h,
// "kestrelan:run") and the pictures' "Kestrelan run" text chunk: the
// program's version and the UTC time; the settings file and whether it was
// read; the analyser's settings (scale, weighting, averaging, decay, gain,
// calibration, monitor), each with where its value came from (the command
// line, the settings file by its path, or the program's defaults); the
// microphone correction in force with its checksum. A room adds its own
// entries to the object it is given back (the source file, the span, a
// stimulus, a delay found). Main thread only; allocates, once per run.
#pragma once

#include <string>

#include "files/metadata.h"
#include "files/output_file.h"
#include "files/png_file.h"
#include "files/sound_file.h"
#include "files/table_columns.h"

// Where the settings of a run came from.
struct SettingOrigins {
    const char* settingsFile = nullptr;  // the file asked for; null: none (--settings none)
    bool settingsRead = false;           // it was there and read
    // Each true when the command line gave that setting.
    bool scale = false;
    bool weighting = false;
    bool averaging = false;
    bool decay = false;
    bool gain = false;
    bool calibration = false;
    bool monitor = false;
    bool mic = false;  // --mic FILE (or none)
};

// The record of the settings in force (Settings, the microphone curve).
files::Json RunRecord(const SettingOrigins& origins);

// Adds `key`: the name, size and CRC-32 of a file read (a regular file:
// anything else, a pipe, is named without them, as reading it again would
// take what the run read). False with the cause when it cannot be read.
bool AddFileFacts(files::Json& record, const char* key, const char* path, std::string* error);
// The same for the sound file a run has read through `reader`: its size and
// CRC-32 taken as it was read, so it is not read twice.
bool AddSoundFileFacts(files::Json& record, const char* key, const char* path,
                       SoundFileReader& reader, std::string* error);

// The name a sidecar gives its table ("url"): the table's last part, the
// two lying side by side; "-" for standard output.
std::string TableUrl(const char* table);

// The sidecar of `table` written into `out` (opened by the caller, who
// publishes it with the table). False with the cause (a write error).
bool WriteSidecar(OutputFile& out, const char* table, const files::TableColumns& columns,
                  const files::Json& record, std::string* error);
// The same for a table that is not published with its sidecar (a log that
// is appended to): the sidecar is written and put in place at once, all or
// nothing. False with the cause.
bool PublishSidecar(const char* sidecar, const char* table, const files::TableColumns& columns,
                    const files::Json& record, std::string* error);

// True for a table written where no sidecar can lie beside it: standard
// output ("-"), a device, a pipe, a name under /dev/ or /proc/ (/dev/stdout,
// /dev/fd/1).
bool WrittenInPlace(const char* target);
// The sidecar a table gets: TABLE-metadata.json beside it, or `named`
// (--metadata FILE; may be null) for one written in place. Empty for none:
// also when TABLE-metadata.json would be a name too long for its folder
// (said on stderr in one line; the table is written all the same).
std::string SidecarFor(const char* table, const char* named);
// The sidecar of a log that rows are appended to (--levels-log FILE):
// FILE-metadata.json, replaced when the log starts with this run's record;
// none for a log on a device or pipe. A failure is said on stderr (one
// line) and the log runs on without it.
void DescribeLog(const char* log, const files::TableColumns& columns, const files::Json& record);

// The PNG text chunks of a picture of the run: those of ProvenanceTexts,
// then "Kestrelan run" with the record on one line (`compact`, which must
// live until the picture is written). Returns how many.
int RunTexts(PngText* texts, const std::string& compact);
