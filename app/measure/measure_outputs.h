// app/measure/measure_outputs.h: what the measurement's rooms write, and how
// they say what went wrong.
//
// The rooms of measure_room.cpp open their outputs together (Outputs), let
// WriteResults fill them from a measurement (the transfer and distortion
// tables, their sidecars, the impulse response, the figure) and publish
// them together; each failure is one line through Fail. Main thread only;
// writing allocates (the figure, the sidecars), once per run.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "files/metadata.h"
#include "files/output_file.h"
#include "measure/measure.h"

namespace measure_room {

// One line on stderr: the file (or option) and what happened; returns 1.
int Fail(const char* name, const char* cause);
// "write failed (the cause of err)"; returns 1.
int WriteFailure(const char* name, int err);

// The outputs of a run: each opened before anything is measured, written
// out, then published together. A table's sidecar is an output of its own.
constexpr int kMaxOutputs = 12;
struct Output {
    const char* name = nullptr;
    OutputFile file;
};

class Outputs {
public:
    // False (having said why) when one cannot be opened, would land on an
    // input or on another output.
    bool Open(Output* outputs, int count, const char* const* inputs, int inputCount) {
        outputs_ = outputs;
        count_ = count;
        for (int i = 0; i < count; ++i) {
            Output& o = outputs[i];
            if (o.name == nullptr) {
                continue;
            }
            if (!o.file.Open(o.name)) {
                Fail(o.name, o.file.Error());
                return false;
            }
            for (int k = 0; k < inputCount; ++k) {
                if (inputs[k] != nullptr && o.file.LandsOn(inputs[k])) {
                    Fail(o.name, "is a file being measured");
                    return false;
                }
            }
            for (int k = 0; k < i; ++k) {
                if (outputs[k].name != nullptr && o.file.SamePlaceAs(outputs[k].file)) {
                    char cause[160];
                    std::snprintf(cause, sizeof cause, "is also the output %s", outputs[k].name);
                    Fail(o.name, cause);
                    return false;
                }
            }
        }
        return true;
    }
    bool AnyToStdout() const {
        for (int i = 0; i < count_; ++i) {
            if (outputs_[i].name != nullptr && std::strcmp(outputs_[i].name, "-") == 0) {
                return true;
            }
        }
        return false;
    }
    // Finishes and publishes every output; 0, or 1 having said why.
    int Publish() {
        OutputFile* files[kMaxOutputs];
        const char* names[kMaxOutputs];
        int n = 0;
        for (int i = 0; i < count_; ++i) {
            if (outputs_[i].name == nullptr) {
                continue;
            }
            if (!outputs_[i].file.Finish()) {
                return Fail(outputs_[i].name, outputs_[i].file.Error());
            }
            files[n] = &outputs_[i].file;
            names[n++] = outputs_[i].name;
        }
        if (n > 0 && !PublishTogether(files, n)) {
            for (int i = 0; i < n; ++i) {
                if (files[i]->Error()[0] != '\0') {
                    return Fail(names[i], files[i]->Error());
                }
            }
            return Fail(names[n - 1], "could not be put in place");
        }
        return 0;
    }

private:
    Output* outputs_ = nullptr;
    int count_ = 0;
};

// The outputs of a measurement, in this order in its Output array (a null
// name is an output not asked for).
enum Slot { kCsv, kIr, kDistortion, kPlot, kCsvSidecar, kDistortionSidecar, kResponse, kSlots };

// The sidecars of the tables asked for (not of standard output), named into
// `names` (two), which must outlive the outputs.
void NameSidecars(Output* outputs, std::string* names);
// Writes the tables, their sidecars, the impulse response and the figure
// into their opened outputs (kSlots of them); 0 or 1 having said why.
int WriteResults(const measure::Measurement& m, Output* outputs, const files::Json& run,
                 const char* subtitle);
// A --plot name must say its format (.png, .svg, .pdf); true for none.
bool PlotNameKnown(const char* name);

// How the measurement was made and what it found (room: "transfer",
// "measure"), for every sidecar and the figure's text chunk.
files::Json RunRecord(const char* room, const measure::Measurement& m, int smoothing);
// A file read, for the record: name, size, CRC-32 (or the cause it could
// not be read).
files::Json FileRecord(const char* path);

// What a problem of the measurement says.
const char* ProblemText(measure::Problem p, int fft, char* buffer, size_t size);
// The summary line: delay, gain and coherence over 100 Hz to 10 kHz, THD at
// 1 kHz (with a sweep through it), the response's level.
void Summary(FILE* to, const measure::Measurement& m);

}  // namespace measure_room
