// The view that each Scale code shows.
#include "state/state.h"
#include "views/views.h"

void DrawViewForScale(CDib& dib, int32_t scale, int32_t restart) {
    switch (scale) {
        case kScaleLinear:
            DrawLinearView(dib);
            break;
        case kScaleLog:
            DrawLogView(dib);
            break;
        case kScaleOctave:
        case kScaleSpl:
            DrawBandView(dib, OctaveBands);
            break;
        case kScaleThird:
            DrawBandView(dib, ThirdOctaveBands);
            break;
        case kScaleSixth:
            DrawBandView(dib, SixthOctaveBands);
            break;
        case kScaleSample:
            DrawSampleView(dib);
            break;
        case kScaleSpectrograph:
            DrawSpectrograph(dib, restart);
            break;
        default:
            break;  // a scale outside the table draws no view
    }
}
