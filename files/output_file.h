// files/output_file.h: an output that appears complete or not at all.
//
// Open creates a temporary file beside the target (same folder, so the
// final rename stays on one file system; platform::CreateFileBeside, which
// also removes it when a signal ends the process); Commit closes it and
// renames it onto the target; anything else (Abandon, the destructor, a
// failed write) removes it. The outputs of one run are published together
// (PublishTogether): all of them appear, or none and every target stays as
// it was. The target "-" is standard output: written directly, never
// renamed or removed; so is an existing character device or pipe
// (/dev/null, /dev/stdout, a FIFO with a reader), which a rename would
// replace. A target that is a symbolic link to a file keeps the link: the
// file it leads to is replaced. A new file gets the usual permissions (0666
// less the umask); one that replaces a file keeps that file's permissions
// and, for root, its owner, as the settings file does.
#pragma once

#include <cstdio>

#include "platform/platform.h"

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with Error() set when the temporary file cannot be created.
    bool Open(const char* target);
    // A file that never replaces one: its temporary file is made beside
    // `beside`, and PublishTogether gives it a name of the folder that is
    // not taken (Rename) or fails with the name taken.
    bool OpenNew(const char* beside);
    // The last part of the name a new file (OpenNew) is to get; false when
    // it cannot be one.
    bool Rename(const char* name);
    FILE* Stream() const { return stream_; }
    // The file the output lands on: the target, or the file its link leads to.
    const char* Target() const { return target_; }
    // True when what this output writes would land on the existing file
    // `path` names: the same device and inode, whichever way it was reached
    // (a link, standard output redirected onto it, /dev/stdout).
    bool LandsOn(const char* path) const;
    // True when two outputs would land on one file (or one name not yet
    // taken in one folder).
    bool SamePlaceAs(const OutputFile& other) const;
    // Flushes, closes and renames; false (and the temporary file removed)
    // when any write failed or the rename did.
    bool Commit();
    // The first half of Commit, so that several outputs can all be written
    // out before any of them appears: flushes, makes durable and closes
    // (false when a write failed). PublishTogether is the second.
    bool Finish();
    void Abandon();

    const char* Error() const { return error_; }
    // True when PublishTogether failed because the name of a new file
    // (OpenNew) was taken.
    bool NameTaken() const { return nameTaken_; }

private:
    enum class Mode { None, Replace, New, Stdout, InPlace };
    friend bool PublishTogether(OutputFile* const* outputs, int count);
    bool Fail(const char* cause, int err);
    bool OpenInPlace(const char* target);
    bool OpenFile(const char* path, Mode mode);
    void NoteFile(int fd);

    FILE* stream_ = nullptr;
    Mode mode_ = Mode::None;
    bool finished_ = false;
    bool nameTaken_ = false;
    platform::NewFile file_;
    // What the output lands on: a file that exists, or a name in a folder.
    bool hasFile_ = false;
    unsigned long long device_ = 0;
    unsigned long long inode_ = 0;
    unsigned long long folderDevice_ = 0;
    unsigned long long folderInode_ = 0;
    char target_[4096] = {};
    char error_[256] = {};
};

// Publishes the finished outputs together: every temporary file is renamed
// onto its target, or none is (one that cannot be is taken back with those
// before it) and the targets are as they were. Outputs written directly
// (standard output, a device, a pipe) have nothing to publish. False with
// the cause in the Error() of the output that could not be published.
bool PublishTogether(OutputFile* const* outputs, int count);
