// The client's one font on Linux: measuring and opaque drawing of one line
// of Windows-1252 bytes (platform/font.h), converted to UTF-8 for SDL_ttf.
//
// The font is a sans-serif face found through fontconfig (DejaVu Sans when
// fontconfig finds nothing), opened at the point size whose line skip comes
// closest to 16 pixels without exceeding it, the line height the window
// layout was designed around. Opening it needs no display: SDL_ttf only uses
// FreeType, not the video subsystem. Every measuring or drawing call opens the
// font lazily, so callers need not call textInit first.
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
#include "platform/font.h"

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

int32_t fontLineWidth(const char* text, size_t length) {
    TTF_Font* font = ensureFont();
    if (font == nullptr || length == 0) {
        return 0;
    }
    std::string utf8 = cp1252ToUtf8(text, length);
    int width = 0;
    int height = 0;
    if (TTF_SizeUTF8(font, utf8.c_str(), &width, &height) != 0) {
        return 0;
    }
    return width;
}

// Shaded rendering gives an 8-bit surface whose palette runs from the
// background to the text colour: anti-aliased and opaque.
void fontDrawGlyphs(Surface& surface, const Rect& visible, const char* text, size_t length, int32_t,
                    int64_t x, int64_t y) {
    TTF_Font* font = ensureFont();
    if (font == nullptr) {
        return;
    }
    std::string utf8 = cp1252ToUtf8(text, length);
    Color foreground = surface.textColor;
    Color background = surface.textBackground;
    SDL_Color ink{redOf(foreground), greenOf(foreground), blueOf(foreground), 255};
    SDL_Color paper{redOf(background), greenOf(background), blueOf(background), 255};
    SDL_Surface* rendered = TTF_RenderUTF8_Shaded(font, utf8.c_str(), ink, paper);
    if (rendered == nullptr) {
        return;
    }
    if (rendered->format->BytesPerPixel == 1 && rendered->format->palette != nullptr &&
        SDL_LockSurface(rendered) == 0) {
        const SDL_Palette* palette = rendered->format->palette;
        int64_t glyphRight = std::min<int64_t>(visible.right, x + rendered->w);
        int64_t glyphBottom = std::min<int64_t>(visible.bottom, y + rendered->h);
        Color* target = surface.pixels.data() + int64_t(visible.top) * surface.width;
        const Uint8* source = static_cast<const Uint8*>(rendered->pixels) + (visible.top - y) * rendered->pitch;
        for (int64_t py = visible.top; py < glyphBottom; ++py) {
            for (int64_t px = visible.left; px < glyphRight; ++px) {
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
