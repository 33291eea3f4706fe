// The view that each Scale code shows.
#include "state/state.h"
#include "views/views.h"

// Draws at most one view per call, chosen by settings.scale alone, and hands the same settings on
// to it. Each case needs its break, or the next view would be drawn over this one.
void DrawViewForScale(CDib& dib, const ViewSettings& settings) {
    switch (settings.scale) {
        case kScaleLinear:
            DrawLinearView(dib, settings);
            break;
        case kScaleLog:
            DrawLogView(dib, settings);
            break;
        // Both codes draw from the octave bands; the band views differ here only in the band set
        // passed.
        case kScaleOctave:
        case kScaleSpl:
            DrawBandView(dib, OctaveBands, settings);
            break;
        case kScaleThird:
            DrawBandView(dib, ThirdOctaveBands, settings);
            break;
        case kScaleSixth:
            DrawBandView(dib, SixthOctaveBands, settings);
            break;
        case kScaleSample:
            DrawSampleView(dib, settings);
            break;
        case kScaleSpectrograph:
            DrawSpectrograph(dib, settings);
            break;
        default:
            break;  // a scale outside the table draws no view
    }
}
