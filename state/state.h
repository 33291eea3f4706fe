// state: the program's state, the floor right above platform.
//
//   settings.h  AnalyzerSettings and its code tables, the nine status labels
//   objects.h   the program-wide objects, declared in their order of building
//
// May include platform/ and the standard library, nothing else: the classes
// of the program-wide objects are only named here (their floors include this
// one, never the reverse), and only app/ refers to the objects themselves;
// it hands each floor below what it uses, as parameters or once at start.
// Main thread only; nothing here allocates.
#pragma once

#include "state/objects.h"
#include "state/settings.h"
