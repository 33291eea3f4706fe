// UpdateSampleWindow on the capture object: the window logic reads through
// CWaveInThread::Read. Kept apart so that code using the window logic alone
// does not pull in the capture object.
#include "analysis/analysis.h"
#include "audio/audio.h"

namespace {
bool ReadCapture(void* context, void* destination, uint32_t bytes) {
    return static_cast<CWaveInThread*>(context)->Read(destination, bytes);
}
}  // namespace

bool UpdateSampleWindow(CWaveInThread& capture) {
    return UpdateSampleWindowFrom(ReadCapture, &capture);
}
