// gfx/draw.h: drawing primitives on a CDib.
// Clipped: BlendPixel, DrawHLine, DrawVLine, DrawFrame, FillBox, DrawLine.
// Unclipped by contract (callers stay inside; these still never write outside
// the surface): PutPixel, GetPixel, BlendBox, ShadeBox. Outside the surface
// PutPixel writes nothing and GetPixel returns 0; the boxes are cut to the
// surface, and ShadeBox's row weights still follow the whole box.
// Filled boxes exclude their right and bottom bounds, DrawFrame includes them.
// DrawLine draws its start point and not its end point; a line longer than
// 2^24 pixels, or with an infinite or undefined end, draws nothing.
#pragma once

#include "gfx/surface.h"

void PutPixel(CDib& dib, int x, int y, PackedColor color);
PackedColor GetPixel(const CDib& dib, int x, int y);
void BlendPixel(CDib& dib, int x, int y, PackedColor color, int alpha);
void DrawHLine(CDib& dib, int x, int y, int length, PackedColor color);
void DrawVLine(CDib& dib, int x, int y, int length, PackedColor color);
void DrawFrame(CDib& dib, int x0, int y0, int x1, int y1, PackedColor color);
void FillBox(CDib& dib, int x0, int y0, int x1, int y1, PackedColor color);
void BlendBox(CDib& dib, int x0, int y0, int x1, int y1, PackedColor color, int alpha);
void ShadeBox(CDib& dib, int x0, int y0, int x1, int y1, int mode);
void DrawLine(CDib& dib, float x0, float y0, float x1, float y1, PackedColor color);
