// A NumPy .npy file of float32 values.
#include "files/npy_file.h"

#include <sys/types.h>

#include <cerrno>
#include <cstring>

bool NpyWriter::Fail(const char* what) {
    if (!failed_) {
        std::snprintf(error_, sizeof error_, "%s (%s)", what,
                      std::strerror(errno != 0 ? errno : EIO));
    }
    failed_ = true;
    return false;
}

bool NpyWriter::Header() {
    char dict[kHeaderSize];
    int n =
        std::snprintf(dict, sizeof dict, "{'descr': '<f4', 'fortran_order': False, 'shape': (%lld,",
                      static_cast<long long>(rows_));
    for (int d = 0; d < dims_; ++d) {
        n += std::snprintf(dict + n, sizeof dict - static_cast<size_t>(n),
                           d + 1 < dims_ ? " %d," : " %d", shape_[d]);
    }
    n += std::snprintf(dict + n, sizeof dict - static_cast<size_t>(n), "), }");
    unsigned char header[kHeaderSize];
    const int dictRoom = kHeaderSize - 10;
    if (n <= 0 || n >= dictRoom) {
        errno = EOVERFLOW;
        return Fail("the shape does not fit the header");
    }
    std::memcpy(header, "\x93NUMPY\x01\x00", 8);
    header[8] = static_cast<unsigned char>(dictRoom & 0xff);
    header[9] = static_cast<unsigned char>(dictRoom >> 8);
    std::memcpy(header + 10, dict, static_cast<size_t>(n));
    std::memset(header + 10 + n, ' ', static_cast<size_t>(dictRoom - n - 1));
    header[kHeaderSize - 1] = '\n';
    errno = 0;
    if (std::fwrite(header, 1, sizeof header, stream_) != sizeof header) {
        return Fail("write failed");
    }
    return true;
}

bool NpyWriter::Begin(FILE* stream, const int* rowShape, int dims) {
    stream_ = stream;
    rows_ = 0;
    failed_ = false;
    error_[0] = '\0';
    dims_ = dims;
    rowValues_ = 1;
    if (stream == nullptr || dims < 1 || dims >= kMaxDims) {
        errno = EINVAL;
        return Fail("no stream or shape");
    }
    for (int d = 0; d < dims; ++d) {
        shape_[d] = rowShape[d];
        rowValues_ *= rowShape[d];
    }
    errno = 0;
    if (fseeko(stream, 0, SEEK_CUR) != 0 || ftello(stream) != 0) {
        std::snprintf(error_, sizeof error_,
                      "a .npy file is not written to a pipe or device (its header comes last)");
        failed_ = true;
        return false;
    }
    return Header();
}

bool NpyWriter::AddRow(const double* values) {
    if (failed_) {
        return false;
    }
    unsigned char bytes[4 * 512];
    int64_t i = 0;
    while (i < rowValues_) {
        int n = 0;
        for (; n < 512 && i < rowValues_; ++n, ++i) {
            const float v = static_cast<float>(values[i]);
            uint32_t u = 0;
            std::memcpy(&u, &v, sizeof u);
            bytes[4 * n] = static_cast<unsigned char>(u);
            bytes[4 * n + 1] = static_cast<unsigned char>(u >> 8);
            bytes[4 * n + 2] = static_cast<unsigned char>(u >> 16);
            bytes[4 * n + 3] = static_cast<unsigned char>(u >> 24);
        }
        errno = 0;
        if (std::fwrite(bytes, 4, static_cast<size_t>(n), stream_) != static_cast<size_t>(n)) {
            return Fail("write failed");
        }
    }
    ++rows_;
    return true;
}

bool NpyWriter::End() {
    if (failed_) {
        return false;
    }
    errno = 0;
    if (std::fflush(stream_) != 0 || fseeko(stream_, 0, SEEK_SET) != 0) {
        return Fail("write failed");
    }
    if (!Header()) {
        return false;
    }
    if (std::fflush(stream_) != 0 || fseeko(stream_, 0, SEEK_END) != 0) {
        return Fail("write failed");
    }
    return true;
}
