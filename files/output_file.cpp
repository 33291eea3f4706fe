// Outputs written under a temporary name and renamed when complete.
#include "files/output_file.h"

#include "platform/platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

OutputFile::~OutputFile() {
    Abandon();
}

bool OutputFile::Open(const char* target) {
    Abandon();
    error_[0] = '\0';
    if (target == nullptr || target[0] == '\0') {
        std::snprintf(error_, sizeof error_, "no file name");
        return false;
    }
    if (std::strlen(target) >= sizeof target_) {
        std::snprintf(error_, sizeof error_, "file name too long");
        return false;
    }
    std::snprintf(target_, sizeof target_, "%s", target);
    if (std::strcmp(target, "-") == 0) {
        toStdout_ = true;
        stream_ = stdout;
        return true;
    }
    struct stat st;
    if (stat(target, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::snprintf(error_, sizeof error_, "is a directory");
        return false;
    }
    const int fd = platform::CreateFileBeside(target, temp_, sizeof temp_);
    if (fd < 0) {
        std::snprintf(error_, sizeof error_, "cannot be written (%s)", std::strerror(errno));
        return false;
    }
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        std::snprintf(error_, sizeof error_, "cannot be written (%s)", std::strerror(errno));
        close(fd);
        unlink(temp_);
        temp_[0] = '\0';
        return false;
    }
    return true;
}

bool OutputFile::Finish() {
    if (stream_ == nullptr) {
        std::snprintf(error_, sizeof error_, "not open");
        return false;
    }
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    int err = errno;
    if (toStdout_) {
        stream_ = nullptr;
    } else {
        if (std::fclose(stream_) != 0 && ok) {
            ok = false;
            err = errno;
        }
        stream_ = nullptr;
    }
    if (!ok) {
        std::snprintf(error_, sizeof error_, "write failed (%s)", std::strerror(err));
        Abandon();
        return false;
    }
    finished_ = true;
    return true;
}

bool OutputFile::Publish() {
    if (!finished_) {
        std::snprintf(error_, sizeof error_, "not written");
        return false;
    }
    finished_ = false;
    if (toStdout_) {
        toStdout_ = false;
        return true;
    }
    const bool ok = std::rename(temp_, target_) == 0;
    if (!ok) {
        std::snprintf(error_, sizeof error_, "write failed (%s)", std::strerror(errno));
        unlink(temp_);
    }
    temp_[0] = '\0';
    return ok;
}

void OutputFile::Abandon() {
    finished_ = false;
    if (toStdout_) {
        if (stream_ != nullptr) {
            std::fflush(stdout);
        }
        stream_ = nullptr;
        toStdout_ = false;
        return;
    }
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (temp_[0] != '\0') {
        unlink(temp_);
        temp_[0] = '\0';
    }
}
