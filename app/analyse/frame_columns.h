// app/analyse/frame_columns.h: any number of frames kept in a fixed number
// of picture columns.
//
// A plot over time (the spectrograph, the SPL reading) has as many columns
// as its plot area has pixels, whatever the file's length. Each column holds
// a whole number k of consecutive frames, combined by their power mean
// (10 log10 of the mean of 10^(L/10)), value by value. k starts from the
// number of frames expected (k = ceil(expected / columns), at least 1);
// when the frames outgrow the columns (a file longer than it said), each
// pair of columns is merged into one and k doubles, so the columns always
// span the whole run and the memory is columns x values, set at Setup.
// Main thread only; Setup allocates, Add never does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class FrameColumns {
public:
    // False for a size that is not positive.
    bool Setup(int columns, int values, int64_t expectedFrames);
    // One frame: `values` levels in dB.
    void Add(const float* levelsDb);
    // Columns holding frames, the last one possibly fewer than k.
    int Used() const;
    int64_t FramesPerColumn() const { return perColumn_; }
    int64_t Frames() const { return frames_; }
    // The power mean (dB) of value v of a used column.
    double Level(int column, int value) const;
    // What the storage holds, in bytes: fixed at Setup.
    size_t Bytes() const {
        return power_.capacity() * sizeof(double) + count_.capacity() * sizeof(int64_t);
    }

private:
    void MergePairs();

    int columns_ = 0;
    int values_ = 0;
    int64_t perColumn_ = 1;
    int64_t frames_ = 0;
    std::vector<double> power_;   // columns x values sums of 10^(L/10)
    std::vector<int64_t> count_;  // frames in each column
};
