// Text measuring and drawing in the one font of the client.
//
// Texts are Windows-1252 bytes; they are converted to UTF-8 (core/cp1252.h)
// only where glyphs are rendered. Lines break only at "\r\n"; there is no word wrap.
#pragma once

#include "core/types.h"
#include "platform/surface.h"

// The line height the window layout was designed around: each system's font
// is opened at the size whose line comes closest to it without exceeding it.
constexpr int32_t WANTED_TEXT_LINE_HEIGHT = 16;

// Opens the font (on Linux a sans-serif found through fontconfig, on Windows
// the system's message font; about 16 pixels per line). Returns false when
// no usable font exists. Idempotent.
bool textInit();
void textShutdown();
int32_t textLineHeight();

// Every text here is a NUL-terminated string; null is a programmer error.
// The rectangle the text occupies when drawn with its top-left corner at
// (left, top): width of the widest line, height = lines * line height.
Rect measureText(const char* text, int32_t left, int32_t top);

// Draws left-aligned from (x, y): every line on an opaque cell of the surface's
// text background colour, glyphs in its text colour. Clipped like every primitive.
void drawText(Surface& surface, const char* text, int32_t x, int32_t y);
// A single-line edit field's text is one line whatever bytes it holds: these
// measure and draw it with "\r\n" as two characters, not as a line break.
// measureTextLine gives the width; the height is one line.
int32_t measureTextLine(const char* text);
void drawTextLine(Surface& surface, const char* text, int32_t x, int32_t y);
// Draws each line centred horizontally within [area.left, area.right), from area.top.
void drawTextCentered(Surface& surface, const char* text, const Rect& area);
