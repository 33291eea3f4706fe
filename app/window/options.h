// app/window/options.h: the option menus. Each handler asks with its menu (ui/) and
// applies the picked code: the setting itself and what that choice also
// changes (the weighting curve, the channel count, the zoom, the
// spectrograph, the test tone), then rebuilds the labels whether or not
// anything changed. A code of 0 changes nothing. Main thread only.
#pragma once

class CScreen;

void ScaleMenu(CScreen& screen);      // command 1
void WeightingMenu(CScreen& screen);  // command 2
void AveragingMenu(CScreen& screen);  // command 3
void DecayMenu(CScreen& screen);      // command 4
void MonitorMenu(CScreen& screen);    // command 5
void GainMenu(CScreen& screen);       // command 6
void ToneMenu(CScreen& screen);       // command 10
