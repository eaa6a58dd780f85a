// Texts as lines: breaking at "\r\n", measuring, and drawing each line on an
// opaque cell, left-aligned or centred. The glyphs come from the system's
// font (platform/font.h).
//
// Lines break only at "\r\n"; a lone "\n" or "\r" stays inside its line.
// The single-line functions (edit fields) break nowhere.
#include "platform/text.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/assert.h"
#include "platform/font.h"

namespace {

// One line of a text: its bytes [begin, begin + length).
struct LineSpan {
    const char* begin;
    size_t length;
};

std::vector<LineSpan> splitLines(const char* text) {
    PLUMO_ASSERT(text != nullptr);
    std::vector<LineSpan> lines;
    const char* start = text;
    const char* p = text;
    while (*p != '\0') {
        if (p[0] == '\r' && p[1] == '\n') {
            lines.push_back(LineSpan{start, size_t(p - start)});
            p += 2;
            start = p;
        } else {
            ++p;
        }
    }
    lines.push_back(LineSpan{start, size_t(p - start)});
    return lines;
}

int32_t lineWidth(const LineSpan& line) {
    return fontLineWidth(line.begin, line.length);
}

// Draws one line's cell at (x, y): width x line height of the background
// colour, with the glyphs over it, clipped to the writable area.
void drawLine(Surface& surface, const LineSpan& line, int32_t width, int64_t x, int64_t y) {
    Rect cell = intersect(clampedRect(x, y, x + width, y + textLineHeight()), writableRect(surface));
    if (isEmpty(cell)) {
        return;
    }
    fillRect(surface, cell, surface.textBackground);
    if (line.length > 0) {
        fontDrawGlyphs(surface, cell, line.begin, line.length, width, x, y);
    }
}

}  // namespace

// An empty text is one empty line: 0 wide, one line high.
Rect measureText(const char* text, int32_t left, int32_t top) {
    std::vector<LineSpan> lines = splitLines(text);
    int32_t width = 0;
    for (const LineSpan& line : lines) {
        width = std::max(width, lineWidth(line));
    }
    int32_t height = int32_t(lines.size()) * textLineHeight();
    return Rect{left, top, left + width, top + height};
}

void drawText(Surface& surface, const char* text, int32_t x, int32_t y) {
    int64_t lineTop = y;
    for (const LineSpan& line : splitLines(text)) {
        drawLine(surface, line, lineWidth(line), x, lineTop);
        lineTop += textLineHeight();
    }
}

int32_t measureTextLine(const char* text) {
    PLUMO_ASSERT(text != nullptr);
    return lineWidth(LineSpan{text, std::strlen(text)});
}

void drawTextLine(Surface& surface, const char* text, int32_t x, int32_t y) {
    PLUMO_ASSERT(text != nullptr);
    LineSpan line{text, std::strlen(text)};
    drawLine(surface, line, lineWidth(line), x, y);
}

// Each line starts at left + (area width - line width) / 2, the halving
// truncating towards zero; a line wider than the area sticks out on both sides.
void drawTextCentered(Surface& surface, const char* text, const Rect& area) {
    int64_t lineTop = area.top;
    int64_t areaWidth = int64_t(area.right) - area.left;
    for (const LineSpan& line : splitLines(text)) {
        int32_t width = lineWidth(line);
        int64_t x = area.left + (areaWidth - width) / 2;
        drawLine(surface, line, width, x, lineTop);
        lineTop += textLineHeight();
    }
}
