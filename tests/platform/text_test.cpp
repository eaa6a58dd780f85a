// Text measuring and drawing in the real font, and the console.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/surface.h"
#include "platform/text.h"
#include "tests/support/assert_death.h"
#include "tests/support/system.h"

namespace {

constexpr Color BLANK = 0x00102030;
constexpr Color INK = 0x00000080;
constexpr Color PAPER = 0x00E0F0FF;

struct SurfaceDeleter {
    void operator()(Surface* surface) const { destroySurface(surface); }
};
using SurfacePtr = std::unique_ptr<Surface, SurfaceDeleter>;

SurfacePtr makeSurface(int32_t width, int32_t height) {
    SurfacePtr surface(createSurface(width, height));
    fillRect(*surface, Rect{0, 0, width, height}, BLANK);
    setTextColor(*surface, INK);
    setTextBackground(*surface, PAPER);
    return surface;
}

int32_t widthOf(const char* text) {
    Rect r = measureText(text, 0, 0);
    return r.right - r.left;
}

// Counts pixels of a colour in [left, right) x [top, bottom).
int countColor(const Surface& s, Color color, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    int count = 0;
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x) {
            count += getPixel(s, x, y) == color;
        }
    }
    return count;
}

// Pixels that are neither the paper nor the blank: glyph pixels, including
// the anti-aliased shades between ink and paper.
int countGlyphPixels(const Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    int count = 0;
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x) {
            Color c = getPixel(s, x, y);
            count += c != PAPER && c != BLANK;
        }
    }
    return count;
}

// Leftmost column holding a glyph pixel, or -1.
int32_t firstInkColumn(const Surface& s) {
    for (int32_t x = 0; x < s.width; ++x) {
        if (countGlyphPixels(s, x, 0, x + 1, s.height) > 0) {
            return x;
        }
    }
    return -1;
}

class Text : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(textInit()) << "no sans-serif font on this machine"; }
};

}  // namespace

// --- Font and measuring --------------------------------------------------------

TEST_F(Text, FontHasALineHeightNearSixteen) {
    int32_t height = textLineHeight();
    EXPECT_LE(height, 16);
    EXPECT_GE(height, 12);
    EXPECT_TRUE(textInit());  // idempotent
    EXPECT_EQ(textLineHeight(), height);
}

TEST_F(Text, MeasuringBreaksOnlyAtCarriageReturnLineFeed) {
    const int32_t line = textLineHeight();
    struct Case {
        const char* text;
        int lines;
        const char* widestLine;  // measured alone, must give the text's width
    };
    const Case cases[] = {
        {"a\r\nbb", 2, "bb"},
        {"Start", 1, "Start"},
        {"a\nb", 1, "a\nb"},
        {"a\rb", 1, "a\rb"},
        {"Anna\r\n1 Linie\r\n2 Spiele", 3, "2 Spiele"},
        {"x\r\n", 2, "x"},
        {"\r\n\r\n", 3, ""},
    };
    for (const Case& c : cases) {
        Rect r = measureText(c.text, 6, 9);
        EXPECT_EQ(r.left, 6) << c.text;
        EXPECT_EQ(r.top, 9) << c.text;
        EXPECT_EQ(r.bottom - r.top, c.lines * line) << c.text;
        EXPECT_EQ(r.right - r.left, widthOf(c.widestLine)) << c.text;
    }
    EXPECT_GT(widthOf("bb"), widthOf("a") / 2);
    EXPECT_GT(widthOf("WWWW"), widthOf("W"));
    EXPECT_GT(widthOf("a\nb"), widthOf("ab"));  // the lone line feed stays in the line
}

// '&' is a character like any other (Windows would take it for the mark of
// an underlined letter, and "&&" for one '&').
TEST_F(Text, AmpersandIsACharacter) {
    EXPECT_GT(widthOf("Tom & Jerry"), widthOf("Tom  Jerry"));
    EXPECT_GT(widthOf("&&"), widthOf("&"));
    EXPECT_GT(widthOf("&"), 0);
}

TEST_F(Text, EmptyTextIsZeroWideAndOneLineHigh) {
    EXPECT_EQ(measureText("", 3, 4), (Rect{3, 4, 3, 4 + textLineHeight()}));
}

TEST_F(Text, NoTextAtAllIsACallersMistake) {
    EXPECT_ASSERT_FAILS(measureText(nullptr, 3, 4));
    std::unique_ptr<Surface, void (*)(Surface*)> surface(createSurface(8, 8), destroySurface);
    EXPECT_ASSERT_FAILS(drawText(*surface, nullptr, 0, 0));
}

// The caption of the window: the byte 0xE4 is measured as the umlaut, not as
// a replacement character or as nothing.
TEST_F(Text, Windows1252BytesAreMeasuredAsTheirCharacters) {
    EXPECT_GT(widthOf("N\xE4" "chster Stein:"), widthOf("Nchster Stein:"));
    EXPECT_GT(widthOf("\xE4"), 0);
    // Read as Windows-1252, the two UTF-8 bytes of "ä" are the two characters "Ã¤".
    EXPECT_GT(widthOf("\xC3\xA4"), widthOf("\xE4"));
    EXPECT_GT(widthOf("\x80"), 0);
}

// --- Drawing --------------------------------------------------------------------

TEST_F(Text, DrawingFillsTheMeasuredCellsWithTheBackground) {
    SurfacePtr surface = makeSurface(120, 60);
    const char* text = "Speed: 5\r\nMo";
    Rect cell = measureText(text, 7, 5);
    drawText(*surface, text, 7, 5);
    const int32_t line = textLineHeight();
    const int32_t secondWidth = widthOf("Mo");

    for (int32_t y = 0; y < 60; ++y) {
        for (int32_t x = 0; x < 120; ++x) {
            Color c = getPixel(*surface, x, y);
            bool firstLine = x >= cell.left && x < cell.right && y >= 5 && y < 5 + line;
            bool secondLine = x >= 7 && x < 7 + secondWidth && y >= 5 + line && y < 5 + 2 * line;
            if (firstLine || secondLine) {
                EXPECT_NE(c, BLANK) << "unpainted inside the text at (" << x << "," << y << ")";
            } else {
                ASSERT_EQ(c, BLANK) << "painted outside the text at (" << x << "," << y << ")";
            }
        }
    }
    // Glyphs in the text colour inside each line, on mostly background.
    EXPECT_GT(countColor(*surface, INK, cell.left, 5, cell.right, 5 + line), 5);
    EXPECT_GT(countColor(*surface, INK, 7, 5 + line, 7 + secondWidth, 5 + 2 * line), 5);
    EXPECT_GT(countColor(*surface, PAPER, cell.left, cell.top, cell.right, cell.bottom),
              countGlyphPixels(*surface, cell.left, cell.top, cell.right, cell.bottom));
}

TEST_F(Text, DrawingHonoursTheClipAndTheSurfaceEdges) {
    const char* text = "Hallo Welt\r\nzweite Zeile";
    SurfacePtr full = makeSurface(100, 40);
    drawText(*full, text, 3, 2);

    // The same text half outside a smaller surface with a clip rectangle.
    SurfacePtr clipped = makeSurface(30, 20);
    Rect clip{4, 3, 25, 30};
    setClipRect(*clipped, &clip);
    drawText(*clipped, text, -17, -8);
    int compared = 0;
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 30; ++x) {
            bool inside = x >= 4 && x < 25 && y >= 3;
            Color expected = inside ? getPixel(*full, x + 20, y + 10) : BLANK;
            ASSERT_EQ(getPixel(*clipped, x, y), expected) << "at (" << x << "," << y << ")";
            compared += inside && expected != BLANK;
        }
    }
    EXPECT_GT(compared, 20);

    // Entirely outside: nothing at all.
    SurfacePtr untouched = makeSurface(10, 10);
    drawText(*untouched, text, 10, 0);
    drawText(*untouched, text, -500, 0);
    drawText(*untouched, text, 0, -100);
    drawText(*untouched, text, INT32_MAX - 2, INT32_MAX - 2);  // its cell ends beyond 32 bits
    EXPECT_EQ(countColor(*untouched, BLANK, 0, 0, 10, 10), 100);
}

TEST_F(Text, CentredLinesSitInTheMiddleOfTheArea) {
    const char* text = "Anna\r\n12 Linien\r\n1 Spiel";
    Rect measured = measureText(text, 0, 0);
    const int32_t line = textLineHeight();
    const char* lines[] = {"Anna", "12 Linien", "1 Spiel"};
    const int32_t areaLeft = 20;
    Rect area{areaLeft, 4, areaLeft + measured.right, 4 + measured.bottom};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(lines[i]);
        SurfacePtr centred = makeSurface(160, 60);
        drawTextCentered(*centred, text, area);
        int32_t width = widthOf(lines[i]);
        int32_t left = areaLeft + (measured.right - width) / 2;
        int32_t top = 4 + i * line;
        // The line's background cell starts and ends exactly there.
        EXPECT_EQ(getPixel(*centred, left - 1, top + 1), BLANK);
        EXPECT_NE(getPixel(*centred, left, top + 1), BLANK);
        EXPECT_NE(getPixel(*centred, left + width - 1, top + 1), BLANK);
        EXPECT_EQ(getPixel(*centred, left + width, top + 1), BLANK);
        // And it holds the same pixels as the line drawn left-aligned there.
        SurfacePtr alone = makeSurface(160, 60);
        drawText(*alone, lines[i], left, top);
        for (int32_t y = top; y < top + line; ++y) {
            for (int32_t x = 0; x < 160; ++x) {
                ASSERT_EQ(getPixel(*centred, x, y), getPixel(*alone, x, y)) << "at (" << x << "," << y << ")";
            }
        }
    }
    // A line wider than the area sticks out on both sides, evenly.
    SurfacePtr wide = makeSurface(160, 20);
    int32_t width = widthOf("Sehr lange Zeile");
    drawTextCentered(*wide, "Sehr lange Zeile", Rect{70, 0, 90, 20});
    int32_t left = 70 + (20 - width) / 2;
    EXPECT_NE(getPixel(*wide, left, 1), BLANK);
    EXPECT_EQ(getPixel(*wide, left - 1, 1), BLANK);
    EXPECT_GE(firstInkColumn(*wide), left);
}

// A single-line edit field's text: "\r\n" is two characters there, and the
// text is drawn as one line of the measured width, nothing below it.
TEST_F(Text, SingleLineTextDoesNotBreak) {
    EXPECT_EQ(measureTextLine("Start"), widthOf("Start"));
    EXPECT_EQ(measureTextLine(""), 0);
    EXPECT_GT(measureTextLine("a\r\nbb"), widthOf("bb"));
    EXPECT_GE(measureTextLine("a\r\nbb"), widthOf("abb"));

    const char* text = "Bob\r\nEve";
    const int32_t line = textLineHeight();
    const int32_t width = measureTextLine(text);
    SurfacePtr surface = makeSurface(120, 3 * line);
    drawTextLine(*surface, text, 2, 1);
    for (int32_t y = 0; y < 3 * line; ++y) {
        for (int32_t x = 0; x < 120; ++x) {
            bool inside = x >= 2 && x < 2 + width && y >= 1 && y < 1 + line;
            ASSERT_EQ(getPixel(*surface, x, y) != BLANK, inside) << "at (" << x << "," << y << ")";
        }
    }
    // Both names are drawn: more glyph pixels than "Bob" alone has.
    SurfacePtr bob = makeSurface(120, 3 * line);
    drawTextLine(*bob, "Bob", 2, 1);
    EXPECT_GT(countGlyphPixels(*surface, 0, 0, 120, 3 * line), countGlyphPixels(*bob, 0, 0, 120, 3 * line) + 10);
    EXPECT_ASSERT_FAILS(measureTextLine(nullptr));
}

TEST_F(Text, TextColourAndBackgroundComeFromTheSurface) {
    SurfacePtr surface = makeSurface(60, 20);
    setTextColor(*surface, 0x00FFFFFF);
    setTextBackground(*surface, 0x00000000);
    drawText(*surface, "Reset", 0, 0);
    Rect cell = measureText("Reset", 0, 0);
    EXPECT_GT(countColor(*surface, 0x00FFFFFF, 0, 0, cell.right, cell.bottom), 5);
    EXPECT_GT(countColor(*surface, 0x00000000, 0, 0, cell.right, cell.bottom), cell.right * 4);
    EXPECT_EQ(countColor(*surface, INK, 0, 0, 60, 20), 0);
}

// --- Console ---------------------------------------------------------------------

TEST(Console, CaptureReceivesFormattedLinesAsUtf8) {
    consoleCaptureBegin();
    consolePrintf("%s hat %d Linien geschafft.\n", "J\xFCrgen", 4);
    consolePrintf("Kosten: 5 \x80\n");
    std::string captured = consoleCaptureEnd();
    EXPECT_EQ(captured, "J\xC3\xBCrgen hat 4 Linien geschafft.\nKosten: 5 \xE2\x82\xAC\n");
    // The capture ended: nothing more collects into the next one.
    consoleCaptureBegin();
    EXPECT_EQ(consoleCaptureEnd(), "");
}

TEST(Console, LongLinesAreNotCut) {
    std::string nick(5000, 'x');
    nick += "\xE4";
    consoleCaptureBegin();
    consolePrintf("<%s>", nick.c_str());
    EXPECT_EQ(consoleCaptureEnd(), "<" + std::string(5000, 'x') + "\xC3\xA4>");
}

TEST(Console, PrintsToStandardOutputWithoutCapture) {
    testing::internal::CaptureStdout();
    consolePrintf("Warnung: %s\n", "gr\xF6\xDF" "er");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warnung: gr\xC3\xB6\xC3\x9F" "er\n");
}

// The log of a program whose standard output and error are redirected to a
// file holds exactly the UTF-8 it wrote: no "\r" added before a "\n" (the
// C runtime's text mode on Windows would add them).
TEST(Console, RedirectedOutputIsUtf8WithoutCarriageReturns) {
    std::filesystem::path directory = testsys::makeTemporaryDirectory("plumo-console");
    std::filesystem::path log = directory / "console.log";
    ASSERT_EQ(startDetached("plumo_console_probe", "", log.string().c_str()), ProgramStart::Started);
    const std::string expected = "Gr\xC3\xBC\xC3\x9F" "e: \xE2\x82\xAC 5, \xC3\x84rger \xC3\xBC" "ber \xC3\x96l\n"
                                 "zweite Zeile\nFehler\n";
    std::string text;
    for (int waited = 0; waited < 10000 && text.size() < expected.size(); waited += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(log, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(text, expected);
    testsys::removeSoon(directory);
}
