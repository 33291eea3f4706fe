// Frames in a fixed number of columns.
#include "app/analyse/frame_columns.h"

#include <cmath>

bool FrameColumns::Setup(int columns, int values, int64_t expectedFrames) {
    if (columns < 2 || values < 1) {
        return false;
    }
    columns_ = columns;
    values_ = values;
    frames_ = 0;
    perColumn_ = expectedFrames > columns ? (expectedFrames + columns - 1) / columns : 1;
    power_.assign(static_cast<size_t>(columns) * values, 0.0);
    count_.assign(static_cast<size_t>(columns), 0);
    return true;
}

void FrameColumns::MergePairs() {
    for (int c = 0; c < columns_ / 2; ++c) {
        double* to = &power_[static_cast<size_t>(c) * values_];
        const double* a = &power_[static_cast<size_t>(2 * c) * values_];
        const double* b = a + values_;
        for (int v = 0; v < values_; ++v) {
            to[v] = a[v] + b[v];
        }
        count_[c] = count_[2 * c] + count_[2 * c + 1];
    }
    // An odd last column moves down on its own.
    int next = columns_ / 2;
    if (columns_ % 2 != 0) {
        const double* last = &power_[static_cast<size_t>(columns_ - 1) * values_];
        double* to = &power_[static_cast<size_t>(next) * values_];
        for (int v = 0; v < values_; ++v) {
            to[v] = last[v];
        }
        count_[next] = count_[columns_ - 1];
        ++next;
    }
    for (int c = next; c < columns_; ++c) {
        count_[c] = 0;
        double* to = &power_[static_cast<size_t>(c) * values_];
        for (int v = 0; v < values_; ++v) {
            to[v] = 0.0;
        }
    }
    perColumn_ *= 2;
}

void FrameColumns::Add(const float* levelsDb) {
    if (columns_ == 0) {
        return;
    }
    int64_t column = frames_ / perColumn_;
    if (column >= columns_) {
        MergePairs();
        column = frames_ / perColumn_;
    }
    constexpr double kTenthLn10 = 0.23025850929940458;  // ln(10) / 10
    double* to = &power_[static_cast<size_t>(column) * values_];
    for (int v = 0; v < values_; ++v) {
        to[v] += std::exp(kTenthLn10 * levelsDb[v]);
    }
    ++count_[column];
    ++frames_;
}

int FrameColumns::Used() const {
    return frames_ == 0 ? 0 : static_cast<int>((frames_ - 1) / perColumn_) + 1;
}

double FrameColumns::Level(int column, int value) const {
    const int64_t n = count_[column];
    const double p = power_[static_cast<size_t>(column) * values_ + value];
    return n > 0 && p > 0.0 ? 10.0 * std::log10(p / static_cast<double>(n)) : -HUGE_VAL;
}
