// state/objects.h: the program-wide objects, declared in the order they are
// built. Their classes belong to the floors above and are only named here;
// app/objects.cpp defines every one of them in this order, in one place, so
// they are constructed in it before the entry point runs and destroyed in
// reverse after it returns.
#pragma once

#include "platform/platform.h"
#include "platform/sound.h"

class Font;
class CWaveInThread;
class ButtonSet;
class CDib;
struct FrameRateHistory;
struct PinkNoise;
class CAnalyzerApp;

extern platform::Sound SoundEngine;    // the mixer on the wave-output device
extern platform::SoundFX ToneSample;   // the test tone's looping sample
extern Font Font1;                     // "FONT1": axis labels
extern Font Font2;                     // "FONT2": the peak readout
extern Font Font3;                     // "FONT3": the sound level, the meter's number
extern CWaveInThread WaveIn;           // the capture object
extern ButtonSet MainButtons;          // the eleven main buttons
extern FrameRateHistory FrameHistory;  // the last sixteen frame times
extern CDib Background;                // "METER", drawn under every frame
extern PinkNoise PinkState;            // the pink-noise generator, range 128
extern CDib SpectrographImage;         // the spectrograph's 200 x 100 image
extern CAnalyzerApp App;               // the application object and its screen
extern Font ButtonFont;                // "BUTTONFONT": the button labels

// The program's module, for every resource it loads; set by the entry point.
extern platform::ModuleHandle Instance;

// Each program-wide object is defined together with one ObjectMark right
// after it, so the marks keep a log of the order in which the objects were
// built and torn down. Nothing allocates; the log holds kMaxObjectMarks.
constexpr int kMaxObjectMarks = 16;
class ObjectMark {
public:
    explicit ObjectMark(const char* name);
    ~ObjectMark();
    ObjectMark(const ObjectMark&) = delete;
    ObjectMark& operator=(const ObjectMark&) = delete;

private:
    const char* m_Name;
};
// The names of the objects in the order they were built (or torn down);
// returns how many, at most `capacity`.
int ConstructedObjects(const char** names, int capacity);
int DestroyedObjects(const char** names, int capacity);
// When on, the last mark torn down writes one line to stderr,
// "destroyed: ButtonFont App ... SoundEngine", for a test that watches the
// end of a process.
void ReportDestructionOrder(bool on);
