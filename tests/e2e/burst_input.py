#!/usr/bin/env python3
"""Sends a burst of synthetic input (XTEST) to a window, as fast as the X
server takes it: clicks on the analyser's main buttons and on points inside
the items of every menu, and keys, in a fixed pseudo-random order.

  burst_input.py WINDOW CLICKS KEYS

Plain python3 with ctypes over libX11 and libXtst. Exit code 1 without a
display.
"""

import ctypes
import random
import sys

# Main button centres, then points inside the items of every menu.
POINTS = [(60, 204), (175, 204), (60, 229), (175, 229), (60, 254), (175, 254), (60, 279),
          (175, 279), (20, 304), (120, 304), (220, 304), (120, 165), (120, 100), (120, 250),
          (120, 70), (120, 130), (120, 200)]
# Calibration, pan, zoom and the SPL panel; never F1 (each would start a viewer).
KEYS = ("Prior", "Next", "Left", "Right", "Up", "Down", "s")


def main(argv):
    window, clicks, keys = int(argv[1]), int(argv[2]), int(argv[3])
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    t = ctypes.cdll.LoadLibrary("libXtst.so.6")
    vp, ul, i, u = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
    x.XOpenDisplay.restype = vp
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ul
    x.XDefaultRootWindow.argtypes = [vp]
    x.XTranslateCoordinates.argtypes = [vp, ul, ul, i, i, ctypes.POINTER(i), ctypes.POINTER(i),
                                        ctypes.POINTER(ul)]
    x.XStringToKeysym.restype = ul
    x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XKeysymToKeycode.argtypes = [vp, ul]
    x.XFlush.argtypes = [vp]
    x.XSync.argtypes = [vp, i]
    x.XCloseDisplay.argtypes = [vp]
    t.XTestFakeMotionEvent.argtypes = [vp, i, i, i, ul]
    t.XTestFakeButtonEvent.argtypes = [vp, u, i, ul]
    t.XTestFakeKeyEvent.argtypes = [vp, u, i, ul]

    d = x.XOpenDisplay(None)
    if not d:
        return 1
    ox, oy, child = i(), i(), ul()
    x.XTranslateCoordinates(d, window, x.XDefaultRootWindow(d), 0, 0, ctypes.byref(ox),
                            ctypes.byref(oy), ctypes.byref(child))
    codes = [x.XKeysymToKeycode(d, x.XStringToKeysym(k.encode())) for k in KEYS]
    events = ["c"] * clicks + ["k"] * keys
    random.Random(14).shuffle(events)
    pick = random.Random(41)
    for n, kind in enumerate(events):
        if kind == "c":
            px, py = pick.choice(POINTS)
            t.XTestFakeMotionEvent(d, -1, ox.value + px, oy.value + py, 0)
            t.XTestFakeButtonEvent(d, 1, 1, 0)
            t.XTestFakeButtonEvent(d, 1, 0, 0)
        else:
            code = pick.choice(codes)
            t.XTestFakeKeyEvent(d, code, 1, 0)
            t.XTestFakeKeyEvent(d, code, 0, 0)
        if n % 200 == 0:
            x.XFlush(d)
    x.XSync(d, 0)
    x.XCloseDisplay(d)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
