// files/output_file.h: an output that appears complete or not at all.
//
// Open creates a temporary file beside the target (same directory, so the
// final rename stays on one file system); Commit closes it and renames it
// onto the target; anything else (Abandon, the destructor, a failed write)
// removes it. The target "-" is standard output: written directly, never
// renamed or removed; so is an existing character device or pipe
// (/dev/null, /dev/stdout, a FIFO with a reader), which a rename would
// replace. A target that is a symbolic link to a file keeps the link: the
// file it leads to is replaced. A committed file gets the usual permissions
// (0666 less the umask), not the private ones of a temporary file.
#pragma once

#include <cstdio>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with Error() set when the temporary file cannot be created.
    bool Open(const char* target);
    FILE* Stream() const { return stream_; }
    // The file the output lands on: the target, or the file its link leads to.
    const char* Target() const { return target_; }
    // Flushes, closes and renames; false (and the temporary file removed)
    // when any write failed or the rename did.
    bool Commit() { return Finish() && Publish(); }
    // The two halves of Commit, so that several outputs can all be written
    // out before any of them appears: Finish flushes and closes (false when a
    // write failed), Publish renames.
    bool Finish();
    bool Publish();
    void Abandon();

    const char* Error() const { return error_; }

private:
    enum class Mode { None, Replace, Stdout, InPlace };
    bool Fail(const char* cause, int err);
    bool OpenInPlace(const char* target);

    FILE* stream_ = nullptr;
    Mode mode_ = Mode::None;
    bool finished_ = false;
    char target_[4096] = {};
    char temp_[4096 + 32] = {};
    char error_[256] = {};
};
