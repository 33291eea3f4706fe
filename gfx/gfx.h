// gfx: everything the analyser shows is drawn here, by its own code, into
// 16-bit 5-5-5 surfaces held in memory.
//
// surface.h  colours, CDib surfaces, the CScreen back buffer, bitmap resources,
//            presentation, fades and the millisecond timer of the menus.
// draw.h     pixels, runs, outlines, filled, blended and shaded boxes, lines.
// blit.h     rectangle copies in seven modes (copy, keyed, blend, screen, pen).
// font.h     bitmap fonts from width tables or marker-row strips.
// shapes.h   the distance table, gradient paints, shape lists and the pill.
//
// Main (user-interface) thread only; no locks. Surfaces allocate when they
// are created or loaded; no drawing call allocates except ShapeList::Render's
// mask surface and the fades' snapshot.
#pragma once

#include "gfx/blit.h"
#include "gfx/draw.h"
#include "gfx/font.h"
#include "gfx/shapes.h"
#include "gfx/surface.h"
