// A fresh temporary working directory for one test: created with mkdtemp,
// made the current directory, and removed (with the files in it) afterwards.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Gives a test an empty directory of its own to work in, with helpers that check, read and write
// files by name. The constructor enters the directory and the destructor goes back and deletes it,
// so relative names reach it only while the object lives. The current directory belongs to the
// whole process, so overlapping objects must be destroyed in reverse order.
class TempWorkDir {
public:
    TempWorkDir() {
        char pattern[] = "/tmp/kestrelan-app-XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        const char* made = mkdtemp(pattern);
        if (made != nullptr) {
            path_ = made;
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd) != nullptr) {
                previous_ = cwd;
            }
            ok_ = chdir(path_.c_str()) == 0;
        }
    }
    ~TempWorkDir() {
        if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
            (void)chdir("/");
        }
        if (path_.empty()) {
            return;
        }
        if (DIR* dir = opendir(path_.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") {
                    // Removes files and empty folders only. A folder with content stays and makes
                    // the rmdir below fail, so tests that nest folders must empty them first.
                    std::remove((path_ + "/" + name).c_str());
                }
            }
            closedir(dir);
        }
        rmdir(path_.c_str());
    }
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
    bool ok_ = false;
};

inline bool FileExists(const char* name) {
    return access(name, F_OK) == 0;
}

// A file that cannot be opened gives an empty vector, the same as an empty file; use FileExists to
// tell them apart.
inline std::vector<uint8_t> ReadFileBytes(const char* name) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(name, "rb")) {
        // An int keeps the byte 0xFF distinct from EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF) {
            bytes.push_back(static_cast<uint8_t>(c));
        }
        std::fclose(f);
    }
    return bytes;
}

inline bool WriteFileBytes(const char* name, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write, and because buffered
    // data may fail only when flushed here.
    return std::fclose(f) == 0 && ok;
}
