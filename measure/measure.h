// measure: a system measured from two signals, the reference that went in
// and the response that came back, at the signals' own rate.
//
//   transform.h  RealFft: FFTW's double-precision real transforms, one plan
//                per length, made once and run as often as needed
//   stimulus.h   the signals to measure with: the exponential sweep (with
//                short fades) and pink noise periodic in the analysis length
//   system.h     the measurement: the delay (cross-correlation, refined
//                between samples, then taken out in the frequency domain),
//                the transfer function by H1 with Welch averaging and its
//                coherence, the impulse response (deconvolution of a sweep,
//                or the transfer function of noise), the harmonics of a
//                sweep and THD, fractional-octave smoothing in power
//
// Knows samples and rates, never files, devices or the command line: the
// rooms in app/measure/ read and write those. May include itself and the
// standard library (and FFTW); nothing of the program's other floors.
//
// Threads: main thread only (FFTW's planner is not thread-safe). Allocation:
// a measurement is made once per run on whole signals, so its buffers are
// allocated when it starts; the loops over segments and bins allocate
// nothing. Failures of the input (a silent reference, a response that is
// not the reference's, signals too short) come back as a Problem in the
// result, never as an exception or a crash.
#pragma once

#include "measure/stimulus.h"
#include "measure/system.h"
#include "measure/transform.h"
