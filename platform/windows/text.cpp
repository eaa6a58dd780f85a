// The client's one font on Windows: measuring and opaque drawing of one
// line of Windows-1252 bytes (platform/font.h) with GDI.
//
// The face is the system's message font (the one dialogs and message boxes
// use), created at the pixel height whose line comes closest to 16 pixels
// without exceeding it, the line height the window layout was designed
// around. Texts are converted from Windows-1252 to UTF-16 and drawn with
// DrawTextW: DrawTextA would read the bytes in the system's ANSI code page,
// which need not be Windows-1252. A line is measured with DT_CALCRECT and
// drawn with DT_NOCLIP into a 32-bit top-down DIB section of a memory DC,
// opaque in the surface's text colours, and copied from there into the
// surface. DT_SINGLELINE keeps a lone "\n" or "\r" inside its line (text.cpp
// breaks lines, only at "\r\n"); DT_NOPREFIX keeps '&' a character. Every
// call opens the font lazily, so callers need not call textInit first.
#include "platform/text.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/font.h"
#include "wide.h"

namespace {

constexpr int32_t FALLBACK_LINE_HEIGHT = WANTED_TEXT_LINE_HEIGHT;  // used only when no font can be made
constexpr LONG SMALLEST_PIXEL_HEIGHT = 6;
constexpr LONG LARGEST_PIXEL_HEIGHT = 32;
constexpr UINT LINE_FORMAT = DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP;

struct TextState {
    bool attempted;          // textInit ran since the last textShutdown
    HDC dc;                  // memory DC with the font selected; null when none could be made
    HFONT font;
    HGDIOBJ originalFont;    // the DC's own font, selected back before the DC goes
    int32_t lineHeight;      // tmHeight of the font
    HBITMAP canvas;          // DIB section the lines are drawn into, null until needed
    HGDIOBJ originalBitmap;  // the DC's own bitmap, selected back before the canvas goes
    uint32_t* canvasPixels;  // its pixels, top-down rows of 0x00RRGGBB
    int32_t canvasWidth;
};

TextState& textState() {
    static TextState state{};
    return state;
}

// The system's message font, or the stock GUI font where that is not available.
LOGFONTW systemFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        return metrics.lfMessageFont;
    }
    LOGFONTW font{};
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    return font;
}

// The face at the character height with the tallest line not above 16
// pixels; when even the smallest is taller, that smallest one.
HFONT createAtLineHeight(HDC dc, LOGFONTW face, int32_t& lineHeight) {
    HFONT best = nullptr;
    int32_t bestHeight = 0;
    for (LONG height = SMALLEST_PIXEL_HEIGHT; height <= LARGEST_PIXEL_HEIGHT; ++height) {
        face.lfHeight = -height;  // negative: the character height, without internal leading
        face.lfWidth = 0;
        HFONT font = ::CreateFontIndirectW(&face);
        if (font == nullptr) {
            break;
        }
        HGDIOBJ previous = ::SelectObject(dc, font);
        TEXTMETRICW metrics{};
        bool measured = ::GetTextMetricsW(dc, &metrics) != 0;
        ::SelectObject(dc, previous);
        if (!measured) {
            ::DeleteObject(font);
            break;
        }
        int32_t lineTall = int32_t(metrics.tmHeight);
        if (best == nullptr || lineTall <= WANTED_TEXT_LINE_HEIGHT) {
            if (best != nullptr) {
                ::DeleteObject(best);
            }
            best = font;
            bestHeight = lineTall;
        } else {
            ::DeleteObject(font);
        }
        if (lineTall >= WANTED_TEXT_LINE_HEIGHT) {
            break;  // lines only grow with the character height
        }
    }
    lineHeight = bestHeight;
    return best;
}

HDC ensureFont() {
    TextState& t = textState();
    if (!t.attempted) {
        textInit();
    }
    return t.dc;
}

// A canvas at least width pixels wide and one line high, selected into the DC.
bool ensureCanvas(int32_t width) {
    TextState& t = textState();
    if (t.canvas != nullptr && t.canvasWidth >= width) {
        return true;
    }
    int32_t newWidth = std::max({width, t.canvasWidth * 2, int32_t(64)});
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = newWidth;
    info.bmiHeader.biHeight = -t.lineHeight;  // negative: rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP canvas = ::CreateDIBSection(t.dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (canvas == nullptr || pixels == nullptr) {
        return false;
    }
    HGDIOBJ previous = ::SelectObject(t.dc, canvas);
    if (t.canvas != nullptr) {
        ::DeleteObject(t.canvas);
    } else {
        t.originalBitmap = previous;
    }
    t.canvas = canvas;
    t.canvasPixels = static_cast<uint32_t*>(pixels);
    t.canvasWidth = newWidth;
    return true;
}

// 0x00RRGGBB of a DIB pixel as 0x00BBGGRR.
Color fromDib(uint32_t pixel) {
    return rgb(uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel));
}

}  // namespace

bool textInit() {
    TextState& t = textState();
    if (t.dc != nullptr) {
        return true;
    }
    t.attempted = true;
    HDC dc = ::CreateCompatibleDC(nullptr);
    if (dc == nullptr) {
        return false;
    }
    int32_t lineHeight = 0;
    HFONT font = createAtLineHeight(dc, systemFont(), lineHeight);
    if (font == nullptr || lineHeight <= 0) {
        if (font != nullptr) {
            ::DeleteObject(font);
        }
        ::DeleteDC(dc);
        return false;
    }
    t.dc = dc;
    t.font = font;
    t.originalFont = ::SelectObject(dc, font);
    t.lineHeight = lineHeight;
    return true;
}

void textShutdown() {
    TextState& t = textState();
    if (t.dc != nullptr) {
        if (t.canvas != nullptr) {
            ::SelectObject(t.dc, t.originalBitmap);
            ::DeleteObject(t.canvas);
        }
        ::SelectObject(t.dc, t.originalFont);
        ::DeleteObject(t.font);
        ::DeleteDC(t.dc);
    }
    t = TextState{};
}

int32_t textLineHeight() {
    if (ensureFont() == nullptr) {
        return FALLBACK_LINE_HEIGHT;
    }
    return textState().lineHeight;
}

int32_t fontLineWidth(const char* text, size_t length) {
    HDC dc = ensureFont();
    if (dc == nullptr || length == 0) {
        return 0;
    }
    std::wstring wide = cp1252ToWide(text, length);
    RECT bounds{0, 0, 0, 0};
    if (::DrawTextW(dc, wide.data(), int(wide.size()), &bounds, LINE_FORMAT | DT_CALCRECT) == 0) {
        return 0;
    }
    return int32_t(bounds.right - bounds.left);
}

// The whole cell is drawn on the canvas (background, then the glyphs) and
// its visible part copied, converting 0x00RRGGBB to 0x00BBGGRR.
void fontDrawGlyphs(Surface& surface, const Rect& visible, const char* text, size_t length, int32_t width,
                    int64_t x, int64_t y) {
    HDC dc = ensureFont();
    if (dc == nullptr || !ensureCanvas(width)) {
        return;
    }
    std::wstring wide = cp1252ToWide(text, length);
    ::SetTextColor(dc, surface.textColor);  // COLORREF is 0x00BBGGRR, like Color
    ::SetBkColor(dc, surface.textBackground);
    ::SetBkMode(dc, OPAQUE);
    RECT cell{0, 0, width, textLineHeight()};
    ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &cell, nullptr, 0, nullptr);
    ::DrawTextW(dc, wide.data(), int(wide.size()), &cell, LINE_FORMAT);
    ::GdiFlush();

    const TextState& t = textState();
    for (int64_t py = visible.top; py < visible.bottom; ++py) {
        const uint32_t* source = t.canvasPixels + (py - y) * t.canvasWidth + (visible.left - x);
        Color* target = surface.pixels.data() + py * surface.width + visible.left;
        for (int64_t px = visible.left; px < visible.right; ++px) {
            *target++ = fromDib(*source++);
        }
    }
}
