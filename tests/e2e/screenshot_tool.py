#!/usr/bin/env python3
"""Reads the analyser's screen from raw screenshots.

A screenshot is the window's 240 x 320 client area as raw 8-bit RGB
(ImageMagick: import -window ID -depth 8 rgb:FILE), 230400 bytes. Plain
python3, no imaging library.

  screenshot_tool.py lit FILE                  pixels that are not black
  screenshot_tool.py state FILE                main | menu | busy
  screenshot_tool.py bands FILE VIEW           band levels in dB, one a line: "index centre level"
  screenshot_tool.py tallest FILE VIEW         "index centre level margin" of the tallest band
  screenshot_tool.py slope VIEW LO HI FILE...  least-squares slope in dB per octave of the band
                                               levels (averaged over the files) between LO and HI Hz
  screenshot_tool.py diff A B X0 Y0 X1 Y1      pixels that differ inside x0 <= x < x1, y0 <= y < y1
  screenshot_tool.py white FILE X0 Y0 X1 Y1    white pixels inside the same kind of region
  screenshot_tool.py toppm FILE OUT.ppm        the screenshot as a binary PPM (for viewing)
  screenshot_tool.py downscale FILE ZOOM OUT   a window shot at ZOOM (240 ZOOM x 320 ZOOM) as a
                                               240 x 320 shot of every ZOOM-th pixel; prints how
                                               many ZOOM x ZOOM squares are not of one colour

VIEW is oct, third, sixth (plot 65..165) or spl (octave bands in 85..165).
Exit code 2 on a bad call or an unreadable file.
"""

import math
import sys

WIDTH = 240
HEIGHT = 320
PLOT_LEFT = 28

OCTAVE_CENTRES = [16, 31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000]
THIRD_CENTRES = [
    16, 20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000,
    1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000
]
SIXTH_CENTRES = [16.0 * 10.0**(k / 20.0) for k in range(64)]

# view: (band centres, bar pitch, plot top, plot height)
VIEWS = {
    "oct": (OCTAVE_CENTRES, 18, 65, 100),
    "third": (THIRD_CENTRES, 6, 65, 100),
    "sixth": (SIXTH_CENTRES, 3, 65, 100),
    "spl": (OCTAVE_CENTRES, 18, 85, 80),
}


class Shot:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if len(self.data) != WIDTH * HEIGHT * 3:
            raise ValueError("%s: %d bytes, expected %d" % (path, len(self.data), WIDTH * HEIGHT * 3))

    def px(self, x, y):
        i = (y * WIDTH + x) * 3
        return (self.data[i], self.data[i + 1], self.data[i + 2])


def is_white(c):
    return c[0] > 240 and c[1] > 240 and c[2] > 240


def is_cyan(c):
    return c[0] < 60 and c[1] > 200 and c[2] > 200


def screen_state(shot):
    """main: the normal screen (the white rule under the meter is white at both
    ends, outside any menu panel); menu: a menu's cyan frame is drawn; busy:
    dimmed screen of a menu opening or closing."""
    left = sum(1 for y in range(HEIGHT) if is_cyan(shot.px(29, y)))
    right = sum(1 for y in range(HEIGHT) if is_cyan(shot.px(210, y)))
    if left > 100 and right > 100:
        return "menu"
    if is_white(shot.px(5, 28)) and is_white(shot.px(235, 28)):
        return "main"
    return "busy"


def band_levels(shot, view):
    """Level of every bar, read from its height: a bar of level L dB fills from
    y = trunc(top - height * L / 100) down to the plot's bottom edge."""
    centres, pitch, top, height = VIEWS[view]
    bottom = top + height
    levels = []
    for k in range(len(centres)):
        x = PLOT_LEFT + k * pitch
        column = x + 1 + (pitch - 2) // 2  # a column inside the bar
        gap = x + pitch - 1  # the gap right of the bar
        colour = shot.px(column, bottom - 1)
        if colour == shot.px(gap, bottom - 1):
            levels.append(-100.0)  # no bar: the band is at the floor
            continue
        y = bottom - 1
        while y > top and shot.px(column, y - 1) == colour:
            y -= 1
        levels.append((top - y) * 100.0 / height)
    return levels


def slope_per_octave(centres, levels, lo, hi):
    pts = [(math.log2(c), l) for c, l in zip(centres, levels) if lo <= c <= hi]
    if len(pts) < 3:
        return None
    n = len(pts)
    mx = sum(p[0] for p in pts) / n
    my = sum(p[1] for p in pts) / n
    sxx = sum((p[0] - mx)**2 for p in pts)
    sxy = sum((p[0] - mx) * (p[1] - my) for p in pts)
    return sxy / sxx


def downscale(path, zoom, out):
    """Every zoom-th pixel of a zoomed shot, and the squares not of one colour."""
    width, height = WIDTH * zoom, HEIGHT * zoom
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != width * height * 3:
        raise ValueError("%s: %d bytes, expected %d" % (path, len(data), width * height * 3))
    small = bytearray()
    mixed = 0
    stride = width * 3
    for y in range(HEIGHT):
        rows = [data[(y * zoom + k) * stride:(y * zoom + k + 1) * stride] for k in range(zoom)]
        pixels = [rows[0][x * zoom * 3:x * zoom * 3 + 3] for x in range(WIDTH)]
        small += b"".join(pixels)
        widened = b"".join(c * zoom for c in pixels)
        if all(r == widened for r in rows):
            continue
        for x in range(WIDTH):
            square = pixels[x] * zoom
            if any(r[x * zoom * 3:(x + 1) * zoom * 3] != square for r in rows):
                mixed += 1
    with open(out, "wb") as f:
        f.write(bytes(small))
    return mixed


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    cmd = argv[1]
    try:
        if cmd == "lit" and len(argv) == 3:
            s = Shot(argv[2])
            n = sum(1 for i in range(0, len(s.data), 3) if s.data[i:i + 3] != b"\0\0\0")
            print(n)
        elif cmd == "downscale" and len(argv) == 5 and argv[3] in ("1", "2", "3", "4"):
            print(downscale(argv[2], int(argv[3]), argv[4]))
        elif cmd == "state" and len(argv) == 3:
            print(screen_state(Shot(argv[2])))
        elif cmd == "bands" and len(argv) == 4 and argv[3] in VIEWS:
            centres = VIEWS[argv[3]][0]
            for k, level in enumerate(band_levels(Shot(argv[2]), argv[3])):
                print("%d %g %.0f" % (k, centres[k], level))
        elif cmd == "tallest" and len(argv) == 4 and argv[3] in VIEWS:
            centres = VIEWS[argv[3]][0]
            levels = band_levels(Shot(argv[2]), argv[3])
            k = max(range(len(levels)), key=lambda i: levels[i])
            rest = [l for i, l in enumerate(levels) if i != k]
            print("%d %g %.0f %.0f" % (k, centres[k], levels[k], levels[k] - max(rest)))
        elif cmd == "slope" and len(argv) >= 6 and argv[2] in VIEWS:
            view = argv[2]
            lo, hi = float(argv[3]), float(argv[4])
            centres = VIEWS[view][0]
            sums = [0.0] * len(centres)
            for path in argv[5:]:
                for k, level in enumerate(band_levels(Shot(path), view)):
                    sums[k] += level
            mean = [v / len(argv[5:]) for v in sums]
            slope = slope_per_octave(centres, mean, lo, hi)
            if slope is None:
                print("nan")
                return 1
            print("%.2f" % slope)
        elif cmd == "diff" and len(argv) == 8:
            a, b = Shot(argv[2]), Shot(argv[3])
            x0, y0, x1, y1 = (int(v) for v in argv[4:8])
            n = 0
            for y in range(max(0, y0), min(HEIGHT, y1)):
                for x in range(max(0, x0), min(WIDTH, x1)):
                    if a.px(x, y) != b.px(x, y):
                        n += 1
            print(n)
        elif cmd == "white" and len(argv) == 7:
            s = Shot(argv[2])
            x0, y0, x1, y1 = (int(v) for v in argv[3:7])
            n = 0
            for y in range(max(0, y0), min(HEIGHT, y1)):
                for x in range(max(0, x0), min(WIDTH, x1)):
                    if is_white(s.px(x, y)):
                        n += 1
            print(n)
        elif cmd == "toppm" and len(argv) == 4:
            s = Shot(argv[2])
            with open(argv[3], "wb") as f:
                f.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
                f.write(s.data)
        else:
            sys.stderr.write(__doc__)
            return 2
    except (OSError, ValueError) as e:
        sys.stderr.write("screenshot_tool: %s\n" % e)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
