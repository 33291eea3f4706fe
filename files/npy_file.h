// files/npy_file.h: a NumPy .npy file of float32 values, written row by row.
//
// The format's version 1.0: the magic "\x93NUMPY", the version, a header
// that is a Python dict literal ({'descr': '<f4', 'fortran_order': False,
// 'shape': (rows, ...), }) padded so that the data starts at byte 128, then
// the values, little-endian, in C order. The number of rows is known only
// at the end: End goes back and writes it into the header, so the stream
// must be seekable (a file, as an OutputFile's temporary file is; not a
// pipe or a terminal, which Begin refuses). Main thread only; no allocation.
#pragma once

#include <cstdint>
#include <cstdio>

class NpyWriter {
public:
    static constexpr int kMaxDims = 4;
    static constexpr int kHeaderSize = 128;

    // Starts the file: each row holds rowShape[0] x ... values (`dims` of
    // them, 1 to kMaxDims - 1), the rows making the first axis. False with
    // Error() set for a stream that cannot be rewound or a failed write.
    bool Begin(FILE* stream, const int* rowShape, int dims);
    // One row of values (the product of the row's shape of them).
    bool AddRow(const double* values);
    // Writes the row count into the header; false on any failed write.
    bool End();
    int64_t Rows() const { return rows_; }
    const char* Error() const { return error_; }

private:
    bool Header();
    bool Fail(const char* what);

    FILE* stream_ = nullptr;
    int shape_[kMaxDims] = {};
    int dims_ = 0;
    int64_t rowValues_ = 0;
    int64_t rows_ = 0;
    bool failed_ = false;
    char error_[160] = {};
};
