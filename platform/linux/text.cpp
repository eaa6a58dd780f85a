// The client's one font: measuring and opaque drawing of Windows-1252 texts.
//
// The font is a sans-serif face found through fontconfig (DejaVu Sans when
// fontconfig finds nothing), opened at the point size whose line skip comes
// closest to 16 pixels without exceeding it, the line height the window
// layout was designed around. Opening it needs no display: SDL_ttf only uses
// FreeType, not the video subsystem. Every measuring or drawing call opens the
// font lazily, so callers need not call textInit first.
//
// Lines break only at "\r\n"; a lone "\n" or "\r" stays inside its line.
// The single-line functions (edit fields) break nowhere.
#include "platform/text.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/assert.h"
#include "core/cp1252.h"

namespace {

constexpr int32_t FALLBACK_LINE_HEIGHT = WANTED_TEXT_LINE_HEIGHT;  // used only when no font can be opened
constexpr int SMALLEST_POINT_SIZE = 6;
constexpr int LARGEST_POINT_SIZE = 32;
const char* const FALLBACK_FONT_FILES[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
};

struct TextState {
    bool attempted;      // textInit ran since the last textShutdown
    bool ttfStarted;     // TTF_Init succeeded
    TTF_Font* font;      // null when no usable font was found
    int32_t lineHeight;  // TTF_FontLineSkip of the font
};

TextState& textState() {
    static TextState state{};
    return state;
}

// The file of the best fontconfig match for "sans-serif", or "" when none.
std::string findSansSerifFile() {
    std::string path;
    if (!FcInit()) {
        return path;
    }
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (pattern == nullptr) {
        return path;
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match != nullptr) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
            path = reinterpret_cast<const char*>(file);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

// Opens the file at the point size with the largest line skip not above 16.
// When even the smallest size is taller, that smallest size is kept.
TTF_Font* openAtLineHeight(const std::string& file, int32_t& lineHeight) {
    TTF_Font* best = nullptr;
    int32_t bestSkip = 0;
    for (int size = SMALLEST_POINT_SIZE; size <= LARGEST_POINT_SIZE; ++size) {
        TTF_Font* font = TTF_OpenFont(file.c_str(), size);
        if (font == nullptr) {
            break;  // the file is unusable (or stopped being so): keep what opened
        }
        int32_t skip = TTF_FontLineSkip(font);
        if (best == nullptr || skip <= WANTED_TEXT_LINE_HEIGHT) {
            if (best != nullptr) {
                TTF_CloseFont(best);
            }
            best = font;
            bestSkip = skip;
        } else {
            TTF_CloseFont(font);
        }
        if (skip >= WANTED_TEXT_LINE_HEIGHT) {
            break;  // line skips only grow with the size
        }
    }
    lineHeight = bestSkip;
    return best;
}

TTF_Font* ensureFont() {
    TextState& t = textState();
    if (!t.attempted) {
        textInit();
    }
    return t.font;
}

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

int32_t lineWidth(TTF_Font* font, const std::string& utf8) {
    if (font == nullptr || utf8.empty()) {
        return 0;
    }
    int width = 0;
    int height = 0;
    if (TTF_SizeUTF8(font, utf8.c_str(), &width, &height) != 0) {
        return 0;
    }
    return width;
}

// Draws one line's cell at (x, y): width x line height of the background
// colour, with the rendered glyphs over it, clipped to the writable area.
void drawLine(Surface& surface, TTF_Font* font, const std::string& utf8, int32_t width, int64_t x,
              int64_t y) {
    Rect line = clampedRect(x, y, x + width, y + textLineHeight());
    Rect cell = intersect(line, writableRect(surface));
    if (isEmpty(cell)) {
        return;
    }
    Color background = surface.textBackground;
    fillRect(surface, cell, background);
    if (font == nullptr || utf8.empty()) {
        return;
    }

    Color foreground = surface.textColor;
    SDL_Color text{Uint8(foreground & 0xFF), Uint8((foreground >> 8) & 0xFF),
                   Uint8((foreground >> 16) & 0xFF), 255};
    SDL_Color back{Uint8(background & 0xFF), Uint8((background >> 8) & 0xFF),
                   Uint8((background >> 16) & 0xFF), 255};
    // Shaded rendering gives an 8-bit surface whose palette runs from the
    // background to the text colour: anti-aliased and opaque.
    SDL_Surface* rendered = TTF_RenderUTF8_Shaded(font, utf8.c_str(), text, back);
    if (rendered == nullptr) {
        return;
    }
    if (rendered->format->BytesPerPixel == 1 && rendered->format->palette != nullptr &&
        SDL_LockSurface(rendered) == 0) {
        const SDL_Palette* palette = rendered->format->palette;
        int64_t glyphRight = std::min<int64_t>(cell.right, x + rendered->w);
        int64_t glyphBottom = std::min<int64_t>(cell.bottom, y + rendered->h);
        Color* target = surface.pixels.data() + int64_t(cell.top) * surface.width;
        const Uint8* source = static_cast<const Uint8*>(rendered->pixels) + (cell.top - y) * rendered->pitch;
        for (int64_t py = cell.top; py < glyphBottom; ++py) {
            for (int64_t px = cell.left; px < glyphRight; ++px) {
                Uint8 index = source[px - x];
                if (index >= palette->ncolors) {
                    continue;
                }
                const SDL_Color& c = palette->colors[index];
                target[px] = rgb(c.r, c.g, c.b);
            }
            target += surface.width;
            source += rendered->pitch;
        }
        SDL_UnlockSurface(rendered);
    }
    SDL_FreeSurface(rendered);
}

}  // namespace

bool textInit() {
    TextState& t = textState();
    if (t.font != nullptr) {
        return true;
    }
    t.attempted = true;
    if (!t.ttfStarted) {
        if (TTF_Init() != 0) {
            return false;
        }
        t.ttfStarted = true;
    }
    std::vector<std::string> candidates;
    std::string matched = findSansSerifFile();
    if (!matched.empty()) {
        candidates.push_back(matched);
    }
    for (const char* file : FALLBACK_FONT_FILES) {
        candidates.push_back(file);
    }
    for (const std::string& file : candidates) {
        int32_t lineHeight = 0;
        TTF_Font* font = openAtLineHeight(file, lineHeight);
        if (font != nullptr) {
            t.font = font;
            t.lineHeight = lineHeight;
            return true;
        }
    }
    return false;
}

void textShutdown() {
    TextState& t = textState();
    if (t.font != nullptr) {
        TTF_CloseFont(t.font);
        t.font = nullptr;
    }
    if (t.ttfStarted) {
        TTF_Quit();
        t.ttfStarted = false;
    }
    t.attempted = false;
    t.lineHeight = 0;
}

int32_t textLineHeight() {
    if (ensureFont() == nullptr) {
        return FALLBACK_LINE_HEIGHT;
    }
    return textState().lineHeight;
}

// An empty text is one empty line: 0 wide, one line high.
Rect measureText(const char* text, int32_t left, int32_t top) {
    TTF_Font* font = ensureFont();
    std::vector<LineSpan> lines = splitLines(text);
    int32_t width = 0;
    for (const LineSpan& line : lines) {
        width = std::max(width, lineWidth(font, cp1252ToUtf8(line.begin, line.length)));
    }
    int32_t height = int32_t(lines.size()) * textLineHeight();
    return Rect{left, top, left + width, top + height};
}

void drawText(Surface& surface, const char* text, int32_t x, int32_t y) {
    TTF_Font* font = ensureFont();
    int64_t lineTop = y;
    for (const LineSpan& line : splitLines(text)) {
        std::string utf8 = cp1252ToUtf8(line.begin, line.length);
        drawLine(surface, font, utf8, lineWidth(font, utf8), x, lineTop);
        lineTop += textLineHeight();
    }
}

int32_t measureTextLine(const char* text) {
    PLUMO_ASSERT(text != nullptr);
    return lineWidth(ensureFont(), cp1252ToUtf8(text, std::strlen(text)));
}

void drawTextLine(Surface& surface, const char* text, int32_t x, int32_t y) {
    PLUMO_ASSERT(text != nullptr);
    TTF_Font* font = ensureFont();
    std::string utf8 = cp1252ToUtf8(text, std::strlen(text));
    drawLine(surface, font, utf8, lineWidth(font, utf8), x, y);
}

// Each line starts at left + (area width - line width) / 2, the halving
// truncating towards zero; a line wider than the area sticks out on both sides.
void drawTextCentered(Surface& surface, const char* text, const Rect& area) {
    TTF_Font* font = ensureFont();
    int64_t lineTop = area.top;
    int64_t areaWidth = int64_t(area.right) - area.left;
    for (const LineSpan& line : splitLines(text)) {
        std::string utf8 = cp1252ToUtf8(line.begin, line.length);
        int32_t width = lineWidth(font, utf8);
        int64_t x = area.left + (areaWidth - width) / 2;
        drawLine(surface, font, utf8, width, x, lineTop);
        lineTop += textLineHeight();
    }
}
