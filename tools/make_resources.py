#!/usr/bin/python3
# tools/make_resources.py: makes every resource that Kestrelan loads by name:
# the background picture "METER", the width-table fonts "FONT1", "FONT2",
# "FONT3" and "BUTTONFONT" (strip bitmap + "TEXT" width table), the
# marker-row font "MENUFONT", the window icon "PROGRAMICON", and the desktop
# icon resources/kestrelan.png.
#
# The outputs are committed, so a normal build needs none of this. Rerun it
# from anywhere after changing the artwork, then commit resources/data/ and
# resources/kestrelan.png:
#
#     /usr/bin/python3 tools/make_resources.py            # writes the resources
#     /usr/bin/python3 tools/make_resources.py --preview /tmp/preview
#                                                         # ...and PNG previews
#
# Needs the Debian packages python3-pil (the Python imaging library of the
# system Python, hence /usr/bin/python3) and fonts-dejavu-core (the DejaVu
# TrueType fonts the glyphs are rendered from). The output is deterministic:
# running it twice gives the same bytes.
#
# Bitmaps are written in the device-independent layout without a file
# header: a 40-byte information header, the palette (blue, green, red,
# reserved), then the rows bottom-up, each padded to 4 bytes. Glyphs are
# rendered with FreeType's monochrome (hinted, thresholded) mode, so every
# glyph pixel is either the key colour or the glyph colour: the keyed and pen
# blits of the program would turn anti-aliased edge pixels into fringes.

import argparse
import math
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu/"
SANS = FONT_DIR + "DejaVuSans.ttf"
SANS_BOLD = FONT_DIR + "DejaVuSans-Bold.ttf"
MONO_BOLD = FONT_DIR + "DejaVuSansMono-Bold.ttf"

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA_DIR = os.path.join(ROOT, "resources", "data")

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
MAGENTA = (255, 0, 255)

# ---------------------------------------------------------------------------
# Character sets (strip order) of the width-table fonts
# ---------------------------------------------------------------------------
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
DIGITS = "0123456789"
FONT1_CHARS = LETTERS + " " + DIGITS + ":.,%()-?+="
FONT23_CHARS = LETTERS + " " + DIGITS + ":.,%()-+#?<>"
BUTTON_CHARS = LETTERS + " " + DIGITS + ":.,%()-+#?<>/"

# Cell order of the marker-row font: cell k holds the glyph of code k.
MENU_ORDER = list(range(0x20, 0x7F)) + [0x5F] + [
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF,
    0xEE, 0xEC, 0xC4, 0xC5, 0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9,
    0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x50, 0x83, 0xE1, 0xED, 0xF3, 0xFA,
    0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAC, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB]
assert len(MENU_ORDER) == 144

# The eleven main buttons: left, top, width, height.
BUTTONS = [
    (10, 195, 105, 18), (125, 195, 105, 18),
    (10, 220, 105, 18), (125, 220, 105, 18),
    (10, 245, 105, 18), (125, 245, 105, 18),
    (10, 270, 105, 18), (125, 270, 105, 18),
    (10, 295, 20, 18), (40, 295, 160, 18), (210, 295, 20, 18),
]


def fail(message):
    sys.stderr.write("make_resources: " + message + "\n")
    sys.exit(1)


# ---------------------------------------------------------------------------
# Device-independent bitmaps
# ---------------------------------------------------------------------------
def quantise(c):
    """The colour as the program will show it: 5 bits per channel."""
    return tuple((v >> 3) << 3 for v in c[:3])


def dib_bytes(width, height, rows, bits):
    """rows: top-down lists of (r, g, b) or (r, g, b, a) tuples.
    bits 8 writes a palette of the colours used, 24 and 32 direct pixels."""
    assert len(rows) == height and all(len(r) == width for r in rows)
    stride = ((width * bits + 31) // 32) * 4
    palette = []
    if bits == 8:
        palette = sorted({tuple(p[:3]) for row in rows for p in row})
        if len(palette) > 256:
            raise ValueError("more than 256 colours")
        index = {c: i for i, c in enumerate(palette)}
    body = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for p in row:
            if bits == 8:
                line.append(index[tuple(p[:3])])
            elif bits == 24:
                line += bytes((p[2], p[1], p[0]))
            else:
                alpha = p[3] if len(p) > 3 else 255
                line += bytes((p[2], p[1], p[0], alpha))
        line += bytes(stride - len(line))
        body += line
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0,
                         len(body), 2835, 2835, len(palette), 0)
    pal = b"".join(bytes((c[2], c[1], c[0], 0)) for c in palette)
    return header + pal + bytes(body)


def best_dib(width, height, rows):
    """8-bit palettised when 256 colours suffice, else 24-bit."""
    colours = {tuple(p[:3]) for row in rows for p in row}
    return dib_bytes(width, height, rows, 8 if len(colours) <= 256 else 24)


def read_dib(data):
    """Decodes what dib_bytes writes (for the previews): top-down RGB rows."""
    (size, width, height, _planes, bits, _comp, _img, _xp, _yp, used,
     _imp) = struct.unpack_from("<IiiHHIIiiII", data, 0)
    n = used if used else (256 if bits == 8 else 0)
    pal = [(data[40 + 4 * i + 2], data[40 + 4 * i + 1], data[40 + 4 * i])
           for i in range(n)]
    stride = ((width * bits + 31) // 32) * 4
    base = size + 4 * n
    rows = []
    for y in range(height):
        off = base + (height - 1 - y) * stride
        row = []
        for x in range(width):
            if bits == 8:
                row.append(pal[data[off + x]])
            else:
                k = off + x * (bits // 8)
                row.append((data[k + 2], data[k + 1], data[k]))
        rows.append(row)
    return rows


# ---------------------------------------------------------------------------
# Glyph rendering
# ---------------------------------------------------------------------------
class Glyph:
    """One character rendered without anti-aliasing: the set of lit pixels
    relative to the pen position on the baseline, and the font's advance."""

    def __init__(self, font, ch):
        canvas = 160
        origin = 48
        img = Image.new("1", (canvas, canvas), 0)
        draw = ImageDraw.Draw(img)
        draw.fontmode = "1"  # FreeType monochrome rendering, no grey edges
        draw.text((origin, origin + 40), ch, font=font, fill=1, anchor="ls")
        px = img.load()
        self.pixels = [(x - origin, y - origin - 40)
                       for y in range(canvas) for x in range(canvas)
                       if px[x, y]]
        self.advance = font.getlength(ch)
        if self.pixels:
            self.left = min(p[0] for p in self.pixels)
            self.right = max(p[0] for p in self.pixels) + 1
            self.top = min(p[1] for p in self.pixels)
            self.bottom = max(p[1] for p in self.pixels) + 1
        else:
            self.left = self.right = self.top = self.bottom = 0

    @property
    def ink_width(self):
        return self.right - self.left


def render_glyphs(path, size, chars):
    font = ImageFont.truetype(path, size)
    return {ch: Glyph(font, ch) for ch in chars}


# ---------------------------------------------------------------------------
# Width-table fonts
# ---------------------------------------------------------------------------
class WidthFont:
    """A strip of white glyphs on a black key plus its "TEXT" table."""

    def __init__(self, name, chars, height, glyphs, widths, baseline,
                 centre=False, spare=0):
        self.name = name
        self.chars = chars
        self.height = height
        self.widths = [widths[ch] for ch in chars]
        self.strip_width = sum(self.widths) + spare
        rows = [[BLACK] * self.strip_width for _ in range(height)]
        x0 = 0
        for ch, w in zip(chars, self.widths):
            g = glyphs[ch]
            if g.pixels:
                if centre:
                    dx = (w - g.ink_width) // 2 - g.left
                else:
                    # Keep the font's own bearing, but inside the cell.
                    dx = 0
                    if g.left < 0:
                        dx = -g.left
                    if g.right + dx > w:
                        dx = w - g.right
                    if g.left + dx < 0:
                        fail("%s: glyph %r is wider than its cell" % (name, ch))
                for (px, py) in g.pixels:
                    x, y = px + dx, py + baseline
                    if not 0 <= x < w:
                        fail("%s: glyph %r leaves its cell" % (name, ch))
                    if not 0 <= y < height:
                        fail("%s: glyph %r leaves rows 0..%d" % (name, ch, height - 1))
                    rows[y][x0 + x] = WHITE
            x0 += w
        if rows[0][0] != BLACK:
            fail("%s: the key pixel (0, 0) is lit" % name)
        self.rows = rows

    def text_table(self):
        out = bytearray((len(self.chars), self.height))
        for ch, w in zip(self.chars, self.widths):
            if not 0 < w < 256:
                fail("%s: width of %r out of range" % (self.name, ch))
            out += bytes((ord(ch), w))
        return bytes(out)

    def bitmap(self):
        return best_dib(self.strip_width, self.height, self.rows)

    # For the previews: draw text the way the program does (keyed copy).
    def offsets(self):
        table, x = {}, 0
        for ch, w in zip(self.chars, self.widths):
            table[ch] = (x, w)
            x += w
        return table

    def text_width(self, text):
        table = self.offsets()
        return sum(table[c][1] for c in text if c in table)


def natural_widths(glyphs, minimum_gap=1):
    """The font's advance, widened where the ink would touch the next cell."""
    widths = {}
    for ch, g in glyphs.items():
        w = int(math.floor(g.advance + 0.5))
        if g.pixels:
            w = max(w, g.ink_width + minimum_gap)
        widths[ch] = max(w, 1)
    return widths


def tight_widths(glyphs):
    """The ink plus one blank column: a pixel font's spacing."""
    return {ch: (g.ink_width + 1 if g.pixels else 3) for ch, g in glyphs.items()}


def baseline_for(glyphs, height, name):
    """The baseline row that fits every glyph into the cell height, as low as
    the descenders allow."""
    top = min(g.top for g in glyphs.values() if g.pixels)
    bottom = max(g.bottom for g in glyphs.values() if g.pixels)
    if bottom - top > height:
        fail("%s: glyphs need %d rows, the font has %d" % (name, bottom - top, height))
    return height - bottom


def make_font1():
    # Axis labels and small readouts: plain DejaVu Sans, 9 pixels, spaced
    # one blank column apart so that the octave labels ("31.5", "125")
    # fit their 18-pixel band pitch.
    glyphs = render_glyphs(SANS, 9, FONT1_CHARS)
    widths = tight_widths(glyphs)
    return WidthFont("FONT1", FONT1_CHARS, 10, glyphs, widths,
                     baseline_for(glyphs, 10, "FONT1"))


def make_font2():
    # The peak readout: bold monospaced, every cell 10 pixels, one spare
    # column at the right of the strip.
    glyphs = render_glyphs(MONO_BOLD, 15, FONT23_CHARS)
    widths = {ch: 10 for ch in FONT23_CHARS}
    return WidthFont("FONT2", FONT23_CHARS, 16, glyphs, widths,
                     baseline_for(glyphs, 16, "FONT2") - 1, centre=True, spare=1)


FONT3_BASELINE = 24


def make_font3():
    # Large level figures (the level meter's number at y = -3, the SPL
    # reading at y 49 above the calibration line at y 75): bold, on baseline
    # row 24, so digits, signs and units sit in rows 6..23.
    glyphs = render_glyphs(SANS_BOLD, 24, FONT23_CHARS)
    widths = natural_widths(glyphs)
    widths[" "] = 8
    return WidthFont("FONT3", FONT23_CHARS, 33, glyphs, widths, FONT3_BASELINE)


def make_buttonfont():
    # Button labels: bold, 14 rows. 'A' is 9 wide and 'B' 8, the space 4, and
    # the 52 letters add up to 389; the letters whose rounded advance strays
    # furthest from the font's own advance give up or gain the difference.
    glyphs = render_glyphs(SANS_BOLD, 11, BUTTON_CHARS)
    widths = natural_widths(glyphs)
    widths["A"], widths["B"], widths[" "] = 9, 8, 4
    target = 389
    fixed = {"A", "B"}
    while True:
        total = sum(widths[c] for c in LETTERS)
        if total == target:
            break
        step = -1 if total > target else 1
        candidates = []
        for c in LETTERS:
            if c in fixed:
                continue
            g = glyphs[c]
            new = widths[c] + step
            if new < g.ink_width + 1 or new < 2:
                continue
            # How far the width would stray from the true advance.
            candidates.append((abs(new - glyphs[c].advance), c))
        if not candidates:
            fail("BUTTONFONT: cannot reach the letter width sum")
        candidates.sort()
        widths[candidates[0][1]] += step
        fixed.add(candidates[0][1])
    return WidthFont("BUTTONFONT", BUTTON_CHARS, 14, glyphs, widths,
                     baseline_for(glyphs, 14, "BUTTONFONT") - 1)


# ---------------------------------------------------------------------------
# Marker-row font
# ---------------------------------------------------------------------------
MENU_WIDTH = 1900
MENU_HEIGHT = 19
MENU_BODY = (18, 30, 104)      # glyph body: dark blue
MENU_EDGE = (220, 228, 248)    # one-pixel light outline
MARK_A = (0, 0, 0)             # marker row: the drawn part of a cell
MARK_B = (255, 255, 255)       # marker row: the 3 spacing pixels


def menu_char(code):
    if code == 0x83:
        return "\u0192"  # f with hook
    return bytes((code,)).decode("latin-1")


class MenuFont:
    def __init__(self, size):
        font = ImageFont.truetype(SANS_BOLD, size)
        self.glyphs = [Glyph(font, menu_char(c)) for c in MENU_ORDER]
        # Cell k: drawn width = outline + ink + outline + one blank column,
        # followed by the 3 spacing pixels that are never drawn.
        self.widths = []
        for k, g in enumerate(self.glyphs):
            if k == 0:
                self.widths.append(5)  # the space
            else:
                self.widths.append(g.ink_width + 3)
        self.used = 1 + sum(w + 3 for w in self.widths)

    def fits(self):
        # Glyph rows 2..18 hold the outline too: one row above and below.
        top = min(g.top for g in self.glyphs[1:])
        bottom = max(g.bottom for g in self.glyphs[1:])
        return self.used <= MENU_WIDTH and bottom - top + 2 <= MENU_HEIGHT - 2

    def build(self):
        top = min(g.top for g in self.glyphs[1:])
        baseline = 2 + 1 - top
        rows = [[MAGENTA] * MENU_WIDTH for _ in range(MENU_HEIGHT)]
        starts = []
        x = 1
        for k, (g, w) in enumerate(zip(self.glyphs, self.widths)):
            if k == len(self.glyphs) - 1:
                w = MENU_WIDTH - x - 3  # the last cell runs to the strip's end
                self.widths[k] = w
            starts.append(x)
            for i in range(w):
                rows[0][x + i] = MARK_A
            for i in range(3):
                rows[0][x + w + i] = MARK_B
            if g.pixels:
                ink = {(px - g.left + 1, py + baseline) for (px, py) in g.pixels}
                edge = set()
                for (px, py) in ink:
                    for dx in (-1, 0, 1):
                        for dy in (-1, 0, 1):
                            q = (px + dx, py + dy)
                            if q not in ink:
                                edge.add(q)
                for (px, py) in edge:
                    rows[py][x + px] = MENU_EDGE
                for (px, py) in ink:
                    rows[py][x + px] = MENU_BODY
            x += w + 3
        if x != MENU_WIDTH:
            fail("MENUFONT: cells end at %d" % x)
        self.rows = rows
        self.starts = starts

    def bitmap(self):
        return best_dib(MENU_WIDTH, MENU_HEIGHT, self.rows)


def make_menufont():
    # The largest bold size whose 144 cells fit the 1900-pixel strip.
    for size in range(15, 8, -1):
        mf = MenuFont(size)
        if mf.fits():
            mf.build()
            return mf
    fail("MENUFONT: no size fits")


# ---------------------------------------------------------------------------
# Background picture "METER"
# ---------------------------------------------------------------------------
def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


# 4 x 4 ordered dither, used to soften the 5-bit steps of the gradients.
BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def dither(c, x, y):
    """Rounds a float colour to the 5-bit levels with an ordered pattern."""
    t = (BAYER[y & 3][x & 3] + 0.5) / 16.0
    out = []
    for v in c:
        level = int(math.floor(v / 8.0 + t))
        out.append(max(0, min(31, level)) * 8)
    return tuple(out)


# Tiny engraved capitals, 5 rows, for the maker's mark and the channel marks.
TINY = {
    "A": ["010", "101", "111", "101", "101"],
    "B": ["110", "101", "110", "101", "110"],
    "C": ["011", "100", "100", "100", "011"],
    "D": ["110", "101", "101", "101", "110"],
    "E": ["111", "100", "110", "100", "111"],
    "F": ["111", "100", "110", "100", "100"],
    "I": ["111", "010", "010", "010", "111"],
    "K": ["101", "110", "100", "110", "101"],
    "L": ["100", "100", "100", "100", "111"],
    "M": ["10001", "11011", "10101", "10001", "10001"],
    "N": ["1001", "1101", "1011", "1001", "1001"],
    "O": ["010", "101", "101", "101", "010"],
    "P": ["110", "101", "110", "100", "100"],
    "R": ["110", "101", "110", "101", "101"],
    "S": ["011", "100", "010", "001", "110"],
    "T": ["111", "010", "010", "010", "010"],
    "U": ["101", "101", "101", "101", "011"],
    "Y": ["101", "101", "010", "010", "010"],
    "-": ["000", "000", "111", "000", "000"],
    " ": ["00", "00", "00", "00", "00"],
}


def tiny_width(text):
    return sum(len(TINY[c][0]) + 1 for c in text) - 1


class Canvas:
    def __init__(self, w, h, colour):
        self.w, self.h = w, h
        self.px = [[colour] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        """Fills x0 <= x < x1, y0 <= y < y1 with a colour or a function."""
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c(x, y) if callable(c) else c

    def hline(self, x0, x1, y, c):
        self.fill(x0, y, x1, y + 1, c)

    def vline(self, x, y0, y1, c):
        self.fill(x, y0, x + 1, y1, c)

    def tiny_text(self, x, y, text, colour, shadow=None):
        for ch in text:
            glyph = TINY[ch]
            for r, line in enumerate(glyph):
                for c, bit in enumerate(line):
                    if bit == "1":
                        if shadow:
                            self.put(x + c, y + r + 1, shadow)
                        self.put(x + c, y + r, colour)
            x += len(glyph[0]) + 1


PANEL_X0, PANEL_X1 = 2, 238     # LCD glass, x 2..237
PANEL_Y0, PANEL_Y1 = 30, 185    # LCD glass, y 30..184 (right under the rule)
STRIP_Y1 = 27                   # meter strip y 0..26
PANEL_GREEN = (16, 48, 24)
RULE_Y = 27


def make_meter():
    cv = Canvas(240, 320, BLACK)

    # Faceplate: dark anodised grey, slightly lighter at the top.
    def plate(x, y):
        t = y / 319.0
        base = lerp((66, 70, 78), (44, 47, 54), t)
        return dither(base, x, y)
    cv.fill(0, 0, 240, 320, plate)

    # Meter strip: near black, with recessed windows for the segments and
    # the number.
    cv.fill(0, 0, 240, STRIP_Y1, lambda x, y: dither(lerp((22, 24, 28), (12, 13, 16), y / 26.0), x, y))

    def well(x0, y0, x1, y1, inside):
        cv.fill(x0, y0, x1, y1, inside)
        cv.hline(x0, x1, y0, (0, 0, 0))
        cv.vline(x0, y0, y1, (0, 0, 0))
        cv.hline(x0, x1, y1 - 1, (48, 48, 56))
        cv.vline(x1 - 1, y0, y1, (40, 40, 48))

    well(8, 4, 142, 26, (4, 5, 6))
    well(146, 1, 236, 25, (4, 5, 6))
    cv.tiny_text(2, 8, "L", (128, 136, 144))
    cv.tiny_text(2, 18, "R", (128, 136, 144))

    # The rule the meter draws over every frame.
    cv.hline(0, 240, RULE_Y, (192, 192, 192))
    cv.hline(0, 240, RULE_Y + 1, (255, 255, 255))
    cv.hline(0, 240, RULE_Y + 2, (192, 192, 192))

    # Display panel: flat dark green LCD glass, shaded along its top and left
    # edges where the bezel overhangs it.
    cv.fill(PANEL_X0, PANEL_Y0, PANEL_X1, PANEL_Y1, PANEL_GREEN)
    cv.hline(PANEL_X0, PANEL_X1, PANEL_Y0, (4, 24, 12))
    cv.vline(PANEL_X0, PANEL_Y0, PANEL_Y1, (4, 24, 12))
    cv.hline(PANEL_X0 + 1, PANEL_X1, PANEL_Y0 + 1, (8, 32, 16))
    cv.vline(PANEL_X0 + 1, PANEL_Y0 + 1, PANEL_Y1, (8, 32, 16))
    # Recessed edges: shadow on the left, light on the right and bottom.
    cv.vline(PANEL_X0 - 1, PANEL_Y0, PANEL_Y1 + 1, (10, 10, 12))
    cv.vline(PANEL_X0 - 2, PANEL_Y0, PANEL_Y1 + 2, (28, 30, 34))
    cv.vline(PANEL_X1, PANEL_Y0, PANEL_Y1 + 1, (96, 100, 110))
    cv.hline(PANEL_X0 - 1, PANEL_X1 + 1, PANEL_Y1, (104, 108, 118))
    cv.hline(PANEL_X0 - 2, PANEL_X1 + 2, PANEL_Y1 + 1, (78, 82, 90))

    # Maker's mark, engraved in the band between the panel and the keys.
    mark_y = 188
    cv.tiny_text(10, mark_y, "KESTRELAN", (168, 172, 180), shadow=(20, 22, 26))
    sub = "AUDIO SPECTRUM ANALYSER"
    cv.tiny_text(230 - tiny_width(sub), mark_y, sub, (120, 124, 132), shadow=(20, 22, 26))

    # Keys: a dark well around each rectangle, a bevelled grey face inside.
    for (left, top, w, h) in BUTTONS:
        draw_key(cv, left, top, w, h)
    return cv


def draw_key(cv, left, top, w, h):
    right, bottom = left + w, top + h
    # Well: one dark pixel around the face, a faint highlight below it.
    cv.fill(left - 1, top - 1, right + 1, bottom + 1, (14, 15, 18))
    cv.hline(left, right, bottom + 1, (88, 92, 100))

    def face(x, y):
        t = (y - top) / float(h - 1)
        return dither(lerp((120, 124, 132), (78, 82, 90), t), x, y)
    cv.fill(left, top, right, bottom, face)
    cv.hline(left + 1, right - 1, top, (178, 182, 190))
    cv.vline(left, top + 1, bottom - 1, (150, 154, 162))
    cv.hline(left + 1, right - 1, bottom - 1, (44, 46, 52))
    cv.vline(right - 1, top + 1, bottom - 1, (56, 58, 64))
    # Rounded corners: the corner pixels take the well's colour.
    for (x, y) in ((left, top), (right - 1, top), (left, bottom - 1), (right - 1, bottom - 1)):
        cv.put(x, y, (30, 32, 36))


# ---------------------------------------------------------------------------
# Icon: spectrum bars on a green display in a dark bezel
# ---------------------------------------------------------------------------
def make_icon_image(size):
    s = 512
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((8, 8, s - 9, s - 9), radius=84, fill=(52, 56, 64, 255))
    d.rounded_rectangle((20, 20, s - 21, s - 21), radius=72, fill=(70, 75, 84, 255))
    d.rounded_rectangle((52, 52, s - 53, s - 53), radius=36, fill=(10, 40, 22, 255))
    # Grid lines in the display.
    for gy in range(112, s - 60, 72):
        d.line((60, gy, s - 61, gy), fill=(0, 100, 30, 255), width=6)
    # Bars: green rising through yellow to red at the loudest.
    levels = [0.30, 0.50, 0.68, 0.56, 0.42, 0.52, 0.34, 0.22]
    n = len(levels)
    x0, x1 = 80, s - 80
    pitch = (x1 - x0) / n
    floor_y = s - 80
    top_y = 150
    for i, lv in enumerate(levels):
        bx0 = x0 + i * pitch + 6
        bx1 = x0 + (i + 1) * pitch - 6
        by = floor_y - lv * (floor_y - top_y)
        # Segments
        seg = 30
        y = floor_y
        while y - seg + 6 > by:
            frac = (floor_y - y) / float(floor_y - top_y)
            if frac < 0.5:
                col = (40, 230, 60, 255)
            elif frac < 0.72:
                col = (240, 230, 40, 255)
            else:
                col = (250, 70, 40, 255)
            d.rectangle((bx0, y - seg + 6, bx1, y), fill=col)
            y -= seg
        # Peak marker
        d.rectangle((bx0, by - 14, bx1, by - 4), fill=(150, 255, 255, 255))
    # A kestrel hovering over the spectrum: long pointed wings with dark
    # tips, a fanned tail.
    bird = (206, 112, 48, 255)
    dark = (58, 36, 26, 255)
    edge = (34, 18, 10, 255)
    cx, cy = 256, 132
    wing = [(cx - 12, cy - 12), (cx - 60, cy - 32), (cx - 112, cy - 44),
            (cx - 178, cy - 36), (cx - 132, cy - 14), (cx - 90, cy + 4),
            (cx - 50, cy + 14), (cx - 12, cy + 20)]
    tip = [(cx - 112, cy - 44), (cx - 178, cy - 36), (cx - 132, cy - 14),
           (cx - 112, cy - 8)]
    tail = [(cx - 12, cy + 24), (cx - 32, cy + 108), (cx - 20, cy + 118),
            (cx, cy + 121), (cx + 20, cy + 118), (cx + 32, cy + 108), (cx + 12, cy + 24)]
    mirror = lambda pts: [(2 * cx - x, y) for (x, y) in pts]
    for shape in (tail, wing, mirror(wing)):
        d.polygon(shape, fill=bird, outline=edge, width=5)
    for shape in (tip, mirror(tip)):
        d.polygon(shape, fill=dark, outline=edge, width=5)
    d.ellipse((cx - 19, cy - 20, cx + 19, cy + 46), fill=bird, outline=edge, width=5)
    d.ellipse((cx - 17, cy - 44, cx + 17, cy - 10), fill=(128, 136, 156, 255), outline=edge, width=5)
    return img.resize((size, size), Image.LANCZOS)


def icon_dib(img):
    w, h = img.size
    px = img.load()
    rows = [[px[x, y] for x in range(w)] for y in range(h)]
    return dib_bytes(w, h, rows, 32)


# ---------------------------------------------------------------------------
# Previews (PNG, enlarged) of what the program will show
# ---------------------------------------------------------------------------
class Screen:
    """A 240 x 320 picture held at 5 bits per channel, like the back buffer."""

    def __init__(self, rows):
        self.px = [[quantise(p) for p in row] for row in rows]
        self.w, self.h = len(rows[0]), len(rows)

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = quantise(c)

    def box(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n):
            self.put(int(x0 + (x1 - x0) * i / n), int(y0 + (y1 - y0) * i / n), c)

    def blend(self, x0, y0, x1, y1, c, a):
        for y in range(y0, y1):
            for x in range(x0, x1):
                p = self.px[y][x]
                self.px[y][x] = quantise(tuple(int(p[i] + (c[i] - p[i]) * a / 255.0) for i in range(3)))

    def text(self, font, x, y, s, pen=None):
        """Keyed copy of the font's cells; pen replaces the glyph colour."""
        if x < 0:
            x = (self.w - font.text_width(s)) >> 1
        table = font.offsets()
        key = font.rows[0][0]
        for ch in s:
            if ch not in table:
                continue
            ox, w = table[ch]
            if ch != " ":
                for r in range(font.height):
                    for c in range(w):
                        p = font.rows[r][ox + c]
                        if p != key:
                            self.put(x + c, y + r, pen or p)
            x += w

    def menu_text(self, mf, x, y, s):
        table = {}
        for k, code in enumerate(MENU_ORDER):
            table[code] = (mf.starts[k], mf.widths[k])
        total = sum(table[ord(c)][1] for c in s)
        if x < 0:
            x = (self.w - total) >> 1
        for ch in s:
            ox, w = table[ord(ch)]
            if ch != " ":
                for r in range(2, MENU_HEIGHT):
                    for c in range(w):
                        p = mf.rows[r][ox + c]
                        if p != MAGENTA:
                            self.put(x + c, y + r - 2, p)
            x += w

    def save(self, path, scale=3):
        img = Image.new("RGB", (self.w, self.h))
        img.putdata([p for row in self.px for p in row])
        img.resize((self.w * scale, self.h * scale), Image.NEAREST).save(path)


SEGMENTS = [(0, 255, 0), (64, 255, 0), (128, 255, 0), (192, 255, 0)] + \
    [(255, 255, 0)] * 5 + [(255, 192, 0), (255, 128, 0), (255, 64, 0), (255, 0, 0)]


def draw_common(scr, fonts, level_l=-12, level_r=-20, number="-12dB"):
    f1, f2, f3, fb = fonts
    # Level meter.
    thresholds = [-96, -78, -60, -48, -36, -30, -24, -18, -15, -12, -9, -6, -3]
    scr.box(0, 27, 240, 28, (192, 192, 192))
    scr.box(0, 28, 240, 29, (255, 255, 255))
    scr.box(0, 29, 240, 30, (192, 192, 192))
    scr.text(f3, 190 - f3.text_width(number) // 2, -3, number)
    for r, lv in enumerate((level_l, level_r)):
        y0 = 6 + 10 * r
        for i in range(13):
            c = SEGMENTS[i]
            if not lv > thresholds[i]:
                c = tuple(v >> 1 for v in c)
            scr.box(10 + 10 * i, y0, 19 + 10 * i, y0 + 8, c)
    labels = ["Scale: Linear", "Weight: Noise", "Average: x16", "Decay: Medium",
              "Mon: Stereo", "Gain: -10.00db", "Trace: ON", "Pause: OFF",
              "<", "Tone: 16KHz Sine -96db", ">"]
    for (left, top, w, h), s in zip(BUTTONS, labels):
        tw = fb.text_width(s)
        scr.text(fb, left + (w - tw) // 2, top + (h - 14) // 2, s, pen=WHITE)


def level_axis(scr, f1, top, height):
    labels = ["0db", "-20", "-40", "-60", "-80", "-100"]
    k = 0
    for j in range(21):
        y = int(top + j * height / 20.0)
        major = j % 4 == 0
        if major:
            scr.line(25, y, 28, y, WHITE)
            scr.line(28, y, 228, y, (0, 128, 0))
            s = labels[k]
            k += 1
            scr.text(f1, 28 - 5 - f1.text_width(s), int(y - 5), s)
        else:
            scr.put(27, y, WHITE)


def preview_linear(meter_rows, fonts, path):
    f1, f2, f3, fb = fonts
    scr = Screen(meter_rows)
    scr.text(f2, -1, 32, "1.000KHz (B 6) -12dB")
    level_axis(scr, f1, 65, 100)
    scr.line(28, 165, 228, 165, WHITE)
    scr.line(28, 65, 28, 165, WHITE)
    for k, f in enumerate(range(0, 22050, 1000)):
        x = 28 + int(f * 200 / 22050)
        if k % 2 == 0:
            scr.line(x, 165, x, 169, WHITE)
            s = "%dK" % (f // 1000) if f else "0"
            scr.text(f1, x - (f1.text_width(s) >> 1), 170, s)
        else:
            scr.line(x, 165, x, 167, WHITE)
    s = "Mag: x1"
    scr.text(f1, 228 - f1.text_width(s), 65, s)
    # A spectrum: a peak at 1 kHz over a sloping noise floor.
    prev = None
    for i in range(199):
        x = 28 + i
        lv = -70 - i * 0.1 + 6 * math.sin(i * 1.7) + 4 * math.sin(i * 0.37)
        lv = max(lv, -99)
        if abs(i - 9) < 3:
            lv = -12 - 14 * abs(i - 9)
        y = int(65 - lv)
        if prev:
            scr.line(prev[0], prev[1], x, y, (0, 255, 0))
        prev = (x, y)
        scr.put(x, int(65 - lv - 6), (128, 255, 255))
    draw_common(scr, fonts)
    scr.save(path)
    return scr


def preview_spl(meter_rows, fonts, path):
    f1, f2, f3, fb = fonts
    scr = Screen(meter_rows)
    top, height = 85, 80
    scr.text(f2, -1, 32, "63.0Hz (B 2) -18dB")
    scr.text(f3, -1, 49, "SPL: 188.8dBN")
    scr.text(f1, -1, 75, "Calibration Level: 100dB")
    level_axis(scr, f1, top, height)
    scr.line(28, 165, 226, 165, WHITE)
    scr.line(28, top, 28, 165, WHITE)
    labels = ["16", "31.5", "63", "125", "250", "500", "1K", "2K", "4K", "8K", "16K"]
    levels = [-60, -40, -18, -30, -36, -45, -50, -55, -62, -70, -80]
    for k in range(11):
        x = 28 + 18 * k
        tx = x + 9
        scr.line(tx, 165, tx, 169, WHITE)
        scr.text(f1, tx - (f1.text_width(labels[k]) >> 1), 170, labels[k])
        y = int(top - height * levels[k] * 0.01)
        scr.box(x + 1, y, x + 17, 165, (0, 255, 0))
        ty = int(top - height * (levels[k] + 6) * 0.01)
        scr.box(x + 1, ty - 2, x + 17, ty, (128, 255, 255))
    draw_common(scr, fonts, -3, -40, "-3dB")
    scr.save(path)


def preview_menu(scr, fonts, mf, path):
    f1, f2, f3, fb = fonts
    # Darken everything, then the Scale menu's panel (8 items, title).
    scr.blend(0, 0, 240, 320, BLACK, 64)
    items = ["Linear", "Log", "Octave", "1/3 Octave", "1/6 Octave", "Sample", "Spectrograph", "SPL"]
    first, pitch, ih = 61, 28, 21
    fl, ft, fr, fbm = 30, 31, 210, 288
    for (c, d) in (((0, 255, 255), 1), ((0, 0, 255), 2)):
        x0, y0, x1, y1 = fl - d, ft - d, fr + d - 1, fbm + d - 1
        scr.line(x0, y0, x1 + 1, y0, c)
        scr.line(x0, y1, x1 + 1, y1, c)
        scr.line(x0, y0, x0, y1 + 1, c)
        scr.line(x1, y0, x1, y1 + 1, c)
    scr.blend(fl, ft, fr, fbm, WHITE, 128)
    scr.menu_text(mf, -1, first - 20 - 6, "Scale")
    for i, s in enumerate(items):
        top = first + i * pitch
        r = ih // 2
        for y in range(top, top + ih):
            g = int(96 * (y - top) / ih)
            for x in range(40, 200):
                dx = 0
                if x < 40 + r:
                    dx = 40 + r - x
                elif x > 200 - r - 1:
                    dx = x - (200 - r - 1)
                dy = y - (top + r)
                if dx * dx + dy * dy <= r * r:
                    scr.put(x, y, (g, g, g))
        tw = fb.text_width(s)
        scr.text(fb, 40 + (160 - tw) // 2, top + (ih - 14) // 2, s, pen=WHITE)
    scr.save(path)


def preview_strip(rows, path, scale=4):
    h, w = len(rows), len(rows[0])
    img = Image.new("RGB", (w, h))
    img.putdata([p for row in rows for p in row])
    img = img.resize((w * scale, h * scale), Image.NEAREST)
    # Cut long strips into pieces stacked vertically.
    piece = 1600
    n = (img.size[0] + piece - 1) // piece
    out = Image.new("RGB", (piece, n * (h * scale + 4)), (80, 80, 80))
    for i in range(n):
        out.paste(img.crop((i * piece, 0, min(img.size[0], (i + 1) * piece), h * scale)),
                  (0, i * (h * scale + 4)))
    out.save(path)


# ---------------------------------------------------------------------------
def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    ap = argparse.ArgumentParser(description="Makes Kestrelan's resources.")
    ap.add_argument("--preview", metavar="DIR", help="also write PNG previews to DIR")
    ap.add_argument("--out", metavar="DIR", default=DATA_DIR,
                    help="where the resources go (default resources/data)")
    args = ap.parse_args()
    for path in (SANS, SANS_BOLD, MONO_BOLD):
        if not os.path.exists(path):
            fail("missing %s: install fonts-dejavu-core" % path)
    os.makedirs(args.out, exist_ok=True)

    fonts = [make_font1(), make_font2(), make_font3(), make_buttonfont()]
    for f in fonts:
        write(os.path.join(args.out, f.name + ".BITMAP"), f.bitmap())
        write(os.path.join(args.out, f.name + ".TEXT"), f.text_table())
    mf = make_menufont()
    write(os.path.join(args.out, "MENUFONT.BITMAP"), mf.bitmap())

    meter = make_meter()
    meter_dib = best_dib(240, 320, meter.px)
    write(os.path.join(args.out, "METER.BITMAP"), meter_dib)

    write(os.path.join(args.out, "PROGRAMICON.ICON"), icon_dib(make_icon_image(32)))
    png = make_icon_image(64)
    if args.out == DATA_DIR:
        png.save(os.path.join(ROOT, "resources", "kestrelan.png"), optimize=True)

    if args.preview:
        d = args.preview
        os.makedirs(d, exist_ok=True)
        rows = read_dib(meter_dib)
        Screen(rows).save(os.path.join(d, "meter.png"))
        scr = preview_linear(rows, fonts, os.path.join(d, "linear.png"))
        preview_spl(rows, fonts, os.path.join(d, "spl.png"))
        preview_menu(scr, fonts, mf, os.path.join(d, "menu.png"))
        for f in fonts:
            preview_strip(f.rows, os.path.join(d, f.name.lower() + ".png"),
                          scale=4 if f.height > 20 else 6)
        preview_strip(mf.rows, os.path.join(d, "menufont.png"), scale=4)
        make_icon_image(32).resize((256, 256), Image.NEAREST).save(os.path.join(d, "icon32.png"))
        png.resize((256, 256), Image.NEAREST).save(os.path.join(d, "icon64.png"))
        sys.stdout.write("FONT widths: %s\n" % ", ".join(
            "%s %d" % (f.name, f.strip_width) for f in fonts))
        sys.stdout.write("MENUFONT cells used %d of %d\n" % (mf.used, MENU_WIDTH))


if __name__ == "__main__":
    main()
