// app/analyse/report_plot.h: the file analysis's report plot (--plot OUT).
//
// One kind of plot per scale, drawn by plot/ from the numbers of the run:
//   Linear, Log          Spectrum: the frame at --at S, else the power mean
//                        of the frames from --from to --to (the whole file)
//   Octave, 1/3, 1/6     Bands: the same levels as bars at the nominal
//                        centres, each labelled
//   Spectrograph         the frames from --from to --to in the plot area's
//                        pixel columns (FrameColumns: a whole number of
//                        frames a column, power mean); a pixel row takes the
//                        highest level of the bins in its frequency range
//                        (the nearest bin where none falls in it); colour
//                        map from the floor (-100 dB) to 0 dB
//   SPL                  the sound level reading over time, in pixel columns;
//                        in Stereo each channel's power sum of the octave
//                        bands plus the calibration (the reading's hold
//                        follows the left channel only)
//   with --levels        Levels: LAeq per interval as steps, LAF as a line,
//                        LAFmax and LCpeak marks, overload marks at the top
//                        for the intervals the meter marks, over time (any
//                        scale; both channels of a Stereo table)
// The frequency axis is logarithmic from 20 Hz to 20 kHz (or --fmin to
// --fmax) unless a linear one is asked for. Levels are in dBFS (before the
// calibration) unless a calibration is set (--calibration, or a settings
// file whose calibration is not the program's default): then in dB SPL, the
// calibration added, as the SPL reading does. Stereo draws both channels:
// two lines or bar sets with a legend, or two spectrograph panels.
//
// Memory: fixed at Setup by the picture's size and the frequency bins (the
// levels plot keeps its rows, one per interval). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/analyse/frame_columns.h"
#include "app/meter/levels_table.h"
#include "meter/meter.h"
#include "plot/plot.h"

struct PlotRequest {
    plot::Format format = plot::Format::Png;
    int width = 0;
    int height = 0;
    bool linearFrequency = false;
    double fmin = -1.0;  // Hz; -1: the axis's own
    double fmax = -1.0;
    double at = -1.0;  // the frame of a spectrum or bands plot; -1: the span's mean
    bool levels = false;
    bool calibrated = false;
    std::string source;  // the file's name, for the title
};

class ReportPlot {
public:
    // For the scale and channel count of the run; false with the cause for
    // a scale that has no plot (Sample).
    bool Setup(const PlotRequest& request, int32_t scale, int channels, int64_t expectedFrames,
               std::string* error);
    // An analysed frame inside the span, at `time` seconds.
    void Frame(double time);
    // A row of the meter's table (the levels plot), of a table of
    // `channels` channels.
    void AddLevelsRow(const LevelsRow& row, int channels);
    // The levels plot, which needs no frame of the analyser.
    bool OfLevels() const { return kind_ == Kind::Levels; }
    // True once the frame --at asks for has been taken (or when none is asked).
    bool HasFrame() const { return request_.at < 0.0 || taken_; }
    // The figure, titled with the run's span and settings; `description` goes
    // into the document's metadata.
    plot::Figure Figure(const std::string& description) const;

private:
    enum class Kind { Spectrum, Bands, Spectrograph, Spl, Levels };
    plot::Axis FrequencyAxis() const;
    plot::Axis LevelAxis(const char* what) const;
    std::string ChannelName(int channel) const;
    plot::Figure Skeleton() const;
    void AddSpectrumFrame();
    void AddSpectrographFrame();
    void AddSplFrame();
    plot::Figure SpectrumFigure() const;
    plot::Figure SpectrographFigure() const;
    plot::Figure SplFigure() const;
    plot::Figure LevelsFigure() const;
    std::string Span() const;

    PlotRequest request_;
    Kind kind_ = Kind::Spectrum;
    int32_t scale_ = 0;
    int channels_ = 1;
    double offset_ = 0.0;  // added to every level: the calibration, or 0
    double firstTime_ = -1.0;
    double lastTime_ = 0.0;
    int64_t frames_ = 0;
    bool taken_ = false;
    // Spectrum and Bands: the span's levels, summed as power, or the frame's.
    std::vector<double> levels_;
    std::vector<double> power_;
    std::vector<double> hz_;
    // Spectrograph: per channel, its rows' bins.
    FrameColumns columns_[2];
    std::vector<int> rowFirst_, rowEnd_;
    std::vector<float> rowLevels_;
    // SPL
    FrameColumns spl_;
    // Levels
    struct LevelsPoint {
        double start, end;
        double laeq, laf, lafmax, lcpeak;
        bool overload;
    };
    std::vector<LevelsPoint> points_[2];  // per channel of the table
    int levelChannels_ = 1;
};
