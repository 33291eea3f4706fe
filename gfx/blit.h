// gfx/blit.h: copy a rectangle of one surface into another.
// Modes: 0 copy, 1 keyed copy, 2 blend, 3 keyed blend, 4 screen, 5 keyed
// screen, 8 keyed pen colour; any other mode leaves the destination as it is.
// Only the low 8 bits of the mode count.
// Clipping: first against the destination (right, left, bottom, top), then
// the source rectangle is kept inside the source, moving the destination
// with it. Returns 1 when at least one row was processed, 0 when nothing is
// visible. A surface may be copied onto itself in mode 0 (rows overlap
// safely); the other modes expect separate surfaces.
#pragma once

#include "gfx/surface.h"

int Blit(CDib& dst, int x, int y, int width, int height, const CDib& src, int sx, int sy, int mode);
