// gfx: everything the analyser shows is drawn here, by its own code, into
// 16-bit 5-5-5 surfaces held in memory. May include state/ and platform/
// only.
//
// surface.h  colours, CDib surfaces, the CScreen back buffer, bitmap resources,
//            presentation, fades and the millisecond timer of the menus.
// draw.h     pixels, runs, outlines, filled, blended and shaded boxes, lines.
// blit.h     rectangle copies in seven modes (copy, keyed, blend, screen, pen).
// font.h     bitmap fonts from width tables or marker-row strips.
// shapes.h   the distance table, gradient paints, shape lists and the pill.
//
// Start-up order: BuildDistanceTable, then OpenDisplay (the colour functions
// read DisplayProperties.formatFlags on every call: 0x80 selects 5-6-5, any
// other value 5-5-5), then surfaces and fonts.
//
// Main (user-interface) thread only; no locks. Surfaces allocate when they
// are created or loaded (the platform owns the pixel memory). Drawing never
// allocates, with two exceptions: the fades take a snapshot surface, and
// ShapeList::Render keeps one mask scratch that grows to the largest target
// it has seen (once, for the 240 x 320 back buffer).
//
// Bad input never reads or writes outside a surface or a resource: damaged
// bitmaps and width tables are refused or loaded as fonts without the broken
// characters, every primitive clips to its surface, blits also clip to the
// source, and distances past the distance table are computed instead.
// Internal headers: color_ops.h (channel arithmetic), simd.h (eight pixels
// at a time for the row loops).
#pragma once

#include "gfx/blit.h"
#include "gfx/draw.h"
#include "gfx/font.h"
#include "gfx/shapes.h"
#include "gfx/surface.h"
