// The font behind text.h, one per system (platform/linux: SDL_ttf, platform/
// windows: GDI): platform/text.cpp breaks texts into lines and places them,
// these measure and render one line. Only platform/text.cpp calls them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/types.h"
#include "platform/surface.h"

// Width in pixels of one line, length Windows-1252 bytes drawn as they are
// (no line breaks); 0 for no bytes or when there is no font.
int32_t fontLineWidth(const char* text, size_t length);

// Draws the glyphs of one line whose cell (its measured width x the line
// height) has its top-left corner at (x, y): in the surface's text colour
// on its text background, writing only inside visible, the part of the cell
// the surface lets be written, which the caller has filled with the
// background already and which is not empty.
void fontDrawGlyphs(Surface& surface, const Rect& visible, const char* text, size_t length, int32_t width,
                    int64_t x, int64_t y);
