// Painting of the main window, pixel for pixel against reference renderings
// in the client's own font: the status text and its erasing, the preview, the
// buttons' two looks, the board images (also of the real opponent table) and
// info texts, and that a paint changes nothing outside the invalidated area.
#include "opponents/opponent_table.h"
#include "platform/text.h"
#include "tests/ui/ui_fixture.h"

namespace {

using PaintTest = UiTest;

int32_t statusTop() {
    return clientState().nextLabelRect.bottom + 40;
}

const char* const CAPTION = "N\xE4" "chster Stein:";

// The caption's extent in the window's font, drawn from (6, 6). Captions of
// 64 pixels and more stay there (the layout tests cover narrower ones).
Rect captionExtent() {
    Rect extent = measureText(CAPTION, 6, 6);
    EXPECT_GE(extent.right - extent.left, 64) << "a caption this narrow moves right";
    return extent;
}

// The preview box: 66 x 34 pixels under the caption, centred on the caption's
// middle column.
Rect previewBoxUnder(const Rect& caption) {
    int32_t center = caption.left + (caption.right - caption.left) / 2;
    return Rect{center - 33, caption.bottom, center + 33, caption.bottom + 34};
}

// The box's one-pixel black outline lies exactly on the rectangle's edges.
void expectOutline(const Rect& box) {
    EXPECT_TRUE(areaIs(frame(), Rect{box.left, box.top, box.right, box.top + 1}, BLACK)) << "top";
    EXPECT_TRUE(areaIs(frame(), Rect{box.left, box.bottom - 1, box.right, box.bottom}, BLACK)) << "bottom";
    EXPECT_TRUE(areaIs(frame(), Rect{box.left, box.top, box.left + 1, box.bottom}, BLACK)) << "left";
    EXPECT_TRUE(areaIs(frame(), Rect{box.right - 1, box.top, box.right, box.bottom}, BLACK)) << "right";
}

TEST_F(PaintTest, TheCaptionIsDrawnFromTheTopLeftCorner) {
    const Rect extent = captionExtent();
    fillRect(frame(), Rect{0, 0, frame().width, frame().height}, MARKER);
    paint();
    Reference expected;
    drawText(*expected, CAPTION, 6, 6);
    ASSERT_FALSE(areaIs(*expected, extent, BACKGROUND_COLOR)) << "the font draws the caption";
    expectAreaMatches(frame(), *expected, extent, "caption");
}

// Where the box goes for captions of several widths, in figures worked out
// by hand: a caption narrower than 64 pixels moves right until the box's
// cells start at x 6, so its outline is at x 5.
TEST_F(PaintTest, ThePreviewBoxSitsCentredUnderTheCaption) {
    ClientState& s = clientState();
    const int32_t infoHeight = s.infoTextHeight;
    struct Case {
        int32_t captionWidth;
        int32_t lineHeight;
        Rect box;
    };
    const Case cases[] = {
        {100, 16, {23, 22, 89, 56}},   // centre 6 + 50
        {101, 18, {23, 24, 89, 58}},   // centre 6 + 50 (halving truncates), a taller line
        {64, 16, {5, 22, 71, 56}},     // the narrowest that stays
        {40, 16, {5, 22, 71, 56}},     // moved right by 12
        {41, 16, {5, 22, 71, 56}},     // moved right by 12
        {63, 20, {5, 26, 71, 60}},     // moved right by 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("caption " + std::to_string(c.captionWidth) + " wide");
        placeLayout(c.captionWidth, c.lineHeight, infoHeight);
        s.playing = true;
        s.nextPiece.type = 0;  // the bar: its four cells fill the interior's upper row
        fillRect(frame(), Rect{0, 0, frame().width, frame().height}, MARKER);
        paint();
        expectOutline(c.box);
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(cellCodeAt(frame(), c.box.left + 1 + 16 * column, c.box.top + 1), 0) << "cell " << column;
        }
        EXPECT_TRUE(areaIs(frame(), Rect{c.box.left + 1, c.box.top + 17, c.box.right - 1, c.box.bottom - 1}, WHITE))
            << "the lower row of cells is empty";
        // Nothing of the box outside it.
        EXPECT_TRUE(areaIs(frame(), Rect{c.box.left - 1, c.box.top, c.box.left, c.box.bottom}, MARKER));
        EXPECT_TRUE(areaIs(frame(), Rect{c.box.right, c.box.top, c.box.right + 1, c.box.bottom}, MARKER));
        EXPECT_TRUE(areaIs(frame(), Rect{c.box.left, c.box.bottom, c.box.right, c.box.bottom + 1}, MARKER));
    }
}

TEST_F(PaintTest, StatusTextShowsItsFormsAndErasesWhatTheFormerOneLeft) {
    ClientState& s = clientState();
    Rect full = measureText("Speed: 5\r\nModus: normal\r\nSpeed-Modus", 6, statusTop());
    const Rect area{6, full.top, full.right + 1, full.bottom + 1};
    struct Step {
        int32_t level;
        bool fun;
        bool speed;
        const char* shown;
    };
    // Each step is painted over the one before it.
    const Step steps[] = {
        {3, false, false, "Speed: 3\r\nModus: normal"},
        {3, false, true, "Speed: 3\r\nModus: normal\r\nSpeed-Modus"},
        {3, false, false, "Speed: 3\r\nModus: normal"},  // speed mode off: the third line goes
        {3, true, false, "Speed: 3\r\nModus: fun"},      // fun on: the tail of "normal" goes
        {9, false, true, "Speed: 9\r\nModus: normal\r\nSpeed-Modus"},
        {9, true, true, "Speed: 9\r\nModus: fun\r\nSpeed-Modus"},  // "normal"'s tail goes beside a wider third line
        {9, true, false, "Speed: 9\r\nModus: fun"},
        {1, false, false, "Speed: 1\r\nModus: normal"},
    };
    for (const Step& step : steps) {
        s.speedLevel = step.level;
        s.funMode = step.fun;
        s.speedMode = step.speed;
        paint();
        Reference expected;
        drawText(*expected, step.shown, 6, statusTop());
        expectAreaMatches(frame(), *expected, area, step.shown);
    }
}

TEST_F(PaintTest, PreviewShowsTheNextShapeWhileAGameRunsOrIsPausedAndIsEmptyOtherwise) {
    ClientState& s = clientState();
    const Rect box = previewBoxUnder(captionExtent());
    struct Case {
        bool playing;
        bool suspended;
        bool shapeShown;
    };
    const Case cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {false, false, false}};
    for (const Case& c : cases) {
        for (int32_t type = 0; type < SHAPE_TYPES; ++type) {
            SCOPED_TRACE("playing " + std::to_string(c.playing) + ", suspended " + std::to_string(c.suspended) +
                         ", shape " + std::to_string(type));
            s.playing = c.playing;
            s.suspended = c.suspended;
            s.nextPiece.type = type;
            paint();
            expectOutline(box);
            bool occupied[4][2] = {};
            if (c.shapeShown) {
                for (const ShapeOffset& cell : SHAPE_TABLE[type][0]) occupied[cell.dx - 1][cell.dy - 2] = true;
            }
            for (int column = 0; column < 4; ++column) {
                for (int row = 0; row < 2; ++row) {
                    int32_t x = box.left + 1 + CELL_SIZE * column;
                    int32_t y = box.top + 1 + CELL_SIZE * row;
                    if (occupied[column][row]) {
                        EXPECT_EQ(cellCodeAt(frame(), x, y), type) << "cell " << column << ", " << row;
                    } else {
                        EXPECT_TRUE(areaIs(frame(), Rect{x, y, x + CELL_SIZE, y + CELL_SIZE}, WHITE))
                            << "cell " << column << ", " << row;
                    }
                }
            }
        }
    }
}

TEST_F(PaintTest, ButtonsAreWhiteWithBlackCaptionsAndInvertedWhileShownPressed) {
    ClientState& s = clientState();
    s.buttons[0].hover = true;   // "Start"
    s.buttons[6].hover = true;   // "5"
    paint();
    for (int32_t index = 0; index < BUTTON_COUNT; ++index) {
        const Button& button = s.buttons[index];
        const Rect& r = button.rect;
        Color face = button.hover ? BLACK : WHITE;
        Color ink = button.hover ? WHITE : BLACK;
        Reference expected;
        setTextBackground(*expected, face);
        setTextColor(*expected, ink);
        fillRect(*expected, r, ink);
        fillRect(*expected, Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, face);
        int32_t width = measureText(button.label, 0, 0).right;
        drawText(*expected, button.label, r.left + (r.right - r.left - width) / 2, r.top + 3);
        // The hit area's right column and bottom row stay background.
        expectAreaMatches(frame(), *expected, Rect{r.left, r.top, r.right + 1, r.bottom + 1},
                          std::string("button ") + button.label);
    }
}

TEST_F(PaintTest, BoardImagesAreCopiedToTheirColumnsAndNothingElseIsDrawnRightOfThem) {
    ClientState& s = clientState();
    fillRect(*s.ownBoardDc, Rect{0, 0, BOARD_IMAGE_WIDTH, BOARD_IMAGE_HEIGHT}, rgb(10, 20, 30));
    fillRect(frame(), Rect{0, 0, frame().width, frame().height}, MARKER);
    paint();
    EXPECT_TRUE(areaIs(frame(), ownBoardArea(), rgb(10, 20, 30)));
    const int32_t ownRight = boardLeft() + INFO_ERASE_WIDTH;
    EXPECT_TRUE(areaIs(frame(), Rect{ownRight, 0, opponentLeft(0), frame().height}, MARKER))
        << "no opponents: nothing right of the own column";
    EXPECT_TRUE(areaIs(frame(), Rect{opponentLeft(0), 0, windowWidthFor(0), windowHeight()}, BACKGROUND_COLOR))
        << "but the strip up to the width for no opponents is erased";
    EXPECT_TRUE(areaIs(frame(), Rect{windowWidthFor(0), 0, frame().width, frame().height}, MARKER))
        << "and nothing beyond it";

    addOpponentRecord(7, "Bea", rgb(40, 50, 60));
    addOpponentRecord(9, "Cem", rgb(70, 80, 90));
    paint();
    EXPECT_TRUE(areaIs(frame(), opponentBoardArea(0), rgb(40, 50, 60)));
    EXPECT_TRUE(areaIs(frame(), opponentBoardArea(1), rgb(70, 80, 90)));
    const int32_t gapLeft = opponentLeft(0) + BOARD_IMAGE_WIDTH + 1;  // the erase reaches one column further
    EXPECT_TRUE(areaIs(frame(), Rect{gapLeft, 0, opponentLeft(1), frame().height}, MARKER))
        << "the gap between two opponents";
    EXPECT_TRUE(areaIs(frame(), Rect{ownBoardArea().right + 1, 0, opponentLeft(0), frame().height}, MARKER))
        << "the gap between the own board and the first opponent";
}

// A removal narrows the window by one column; the 6 pixels between the last
// column and the window's edge then held the left edge of the column that
// went, and the repaint erases them.
TEST_F(PaintTest, ANarrowedWindowShowsNothingOfTheRemovedColumn) {
    ClientState& s = clientState();
    addOpponentRecord(7, "Bea", rgb(40, 50, 60));
    addOpponentRecord(9, "Cem", rgb(70, 80, 90));
    paint();
    ASSERT_TRUE(areaIs(frame(), opponentBoardArea(1), rgb(70, 80, 90)));

    removeOpponent(1);
    paint();
    ASSERT_EQ(windowClientWidth(s.mainWindow), windowWidthFor(1));
    EXPECT_TRUE(areaIs(frame(), opponentBoardArea(0), rgb(40, 50, 60)));
    EXPECT_TRUE(areaIs(frame(), Rect{opponentLeft(1), 0, frame().width, frame().height}, BACKGROUND_COLOR))
        << "the strip right of the last column";
}

// The info text of a board: nick, lines and games in singular and plural,
// centred on the board's middle column, control bytes of the nick shown as '?'.
TEST_F(PaintTest, InfoTextsNameNickLinesAndGamesCentredUnderTheirBoard) {
    ClientState& s = clientState();
    addOpponentRecord(7, "", WHITE);
    struct Case {
        const char* nick;
        int32_t lines;
        int32_t games;
        const char* shown;
    };
    const Case cases[] = {
        {"Anna", 1, 2, "Anna\r\n1 Linie\r\n2 Spiele"},
        {"Anna", 0, 1, "Anna\r\n0 Linien\r\n1 Spiel"},
        {"Bo", 2, 0, "Bo\r\n2 Linien\r\n0 Spiele"},
        {"", 11, 21, "\r\n11 Linien\r\n21 Spiele"},
        {"Bo\r\nX\x1B\x81", 1, 1, "Bo??X??\r\n1 Linie\r\n1 Spiel"},
        {"B\xE4r", 0, 0, "B\xE4r\r\n0 Linien\r\n0 Spiele"},
    };
    for (const Case& c : cases) {
        for (int board = -1; board <= 0; ++board) {
            SCOPED_TRACE(std::string(c.shown) + (board < 0 ? " (own)" : " (opponent 0)"));
            int32_t left = board < 0 ? boardLeft() : opponentLeft(0);
            if (board < 0) {
                std::strncpy(s.nickName, c.nick, sizeof s.nickName - 1);
                s.linesCleared = c.lines;
                s.gamesWon = c.games;
            } else {
                std::strncpy(s.opponents[0].nick, c.nick, sizeof s.opponents[0].nick - 1);
                s.opponents[0].lines = c.lines;
                s.opponents[0].gamesWon = c.games;
            }
            consoleCaptureBegin();
            paint();
            EXPECT_EQ(consoleCaptureEnd(), "") << "the text has three lines";

            Reference expected;
            Rect text = measureText(c.shown, 0, INFO_TEXT_TOP);
            int32_t width = text.right - text.left;
            text.left = left + 81 - width / 2;
            text.right = text.left + width;
            drawTextCentered(*expected, c.shown, text);
            expectAreaMatches(frame(), *expected,
                              Rect{left, INFO_TEXT_TOP, left + INFO_ERASE_WIDTH, INFO_TEXT_TOP + s.infoTextHeight + 1},
                              "info text");
        }
    }
}

// An info text whose height is not the layout's is reported on every paint
// of it; which paints repaint it shows which update rectangles touch it
// (from its board's left to 162 pixels right, y 334 to 334 + infoTextHeight,
// edges included).
TEST_F(PaintTest, InfoTextsAreRepaintedWhenTheUpdateTouchesThemAndReportAnUnexpectedHeight) {
    ClientState& s = clientState();
    addOpponentRecord(7, "Bea", WHITE);
    addOpponentRecord(9, "Cem", WHITE);
    s.infoTextHeight += 1;  // as if the layout had been measured with another font
    const std::string own = "Warnung: Spielerinfos an Grundposition sind hoeher als erwartet.\n";
    const std::string first = "Warnung: Spielerinfos an Position 0 sind hoeher als erwartet.\n";
    const std::string second = "Warnung: Spielerinfos an Position 1 sind hoeher als erwartet.\n";
    const int32_t infoBottom = INFO_TEXT_TOP + s.infoTextHeight;
    const int32_t left0 = opponentLeft(0);
    struct Case {
        Rect update;
        std::string warnings;
    };
    const Case cases[] = {
        {Rect{0, 0, frame().width, frame().height}, own + first + second},
        {infoStripRect(), own + first + second},
        {opponentColumnArea(1), second},
        {ownBoardArea(), ""},                                               // ends above y 334
        {Rect{left0, 300, left0 + 10, INFO_TEXT_TOP}, first},               // its bottom edge touches 334
        {Rect{left0 + 50, infoBottom, left0 + 60, infoBottom + 5}, first},  // its top edge on the last row
        {Rect{left0 + 50, infoBottom + 1, left0 + 60, infoBottom + 5}, ""},
        {Rect{left0 + BOARD_IMAGE_WIDTH + 1, 340, opponentLeft(1) - 1, 350}, ""},  // inside the gap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("update " + std::to_string(c.update.left) + ", " + std::to_string(c.update.top) + " - " +
                     std::to_string(c.update.right) + ", " + std::to_string(c.update.bottom));
        consoleCaptureBegin();
        paint(&c.update);
        EXPECT_EQ(consoleCaptureEnd(), c.warnings);
    }
}

// Each info text erases the 163 columns under its own board, from y 334 to
// 334 + infoTextHeight, never a neighbour's.
TEST_F(PaintTest, InfoTextsEraseOnlyTheAreaUnderTheirOwnBoard) {
    ClientState& s = clientState();
    addOpponentRecord(7, "Bea", WHITE);
    addOpponentRecord(9, "Cem", WHITE);
    const int32_t bottom = INFO_TEXT_TOP + s.infoTextHeight + 1;  // first row below the erase
    fillRect(frame(), Rect{0, BOARD_TOP + BOARD_IMAGE_HEIGHT, frame().width, frame().height}, MARKER);
    paint();

    for (int32_t left : {boardLeft(), opponentLeft(0), opponentLeft(1)}) {
        SCOPED_TRACE("board at x " + std::to_string(left));
        EXPECT_EQ(getPixel(frame(), left, INFO_TEXT_TOP), BACKGROUND_COLOR);
        EXPECT_EQ(getPixel(frame(), left + INFO_ERASE_WIDTH - 1, bottom - 1), BACKGROUND_COLOR);
        EXPECT_EQ(getPixel(frame(), left - 1, INFO_TEXT_TOP), MARKER);
        EXPECT_EQ(getPixel(frame(), left + INFO_ERASE_WIDTH, INFO_TEXT_TOP), MARKER);
        EXPECT_TRUE(areaIs(frame(), Rect{left, bottom, left + INFO_ERASE_WIDTH, frame().height}, MARKER));
        EXPECT_TRUE(areaIs(frame(), Rect{left, BOARD_TOP + BOARD_IMAGE_HEIGHT, left + INFO_ERASE_WIDTH,
                                         INFO_TEXT_TOP},
                           MARKER));
    }

}

// A paint draws only inside the invalidated area, however much it draws.
TEST_F(PaintTest, OnlyTheInvalidatedAreaChanges) {
    ClientState& s = clientState();
    addOpponentRecord(7, "Bea", rgb(40, 50, 60));
    s.playing = true;
    s.buttons[3].hover = true;
    fillRect(*s.ownBoardDc, Rect{20, 30, 60, 90}, rgb(200, 0, 0));
    paint();
    Reference complete;
    copyBlock(*complete, 0, 0, frame().width, frame().height, frame(), 0, 0);

    const Rect areas[] = {
        Rect{boardLeft() + 10, 20, boardLeft() + 70, 100},  // inside the own board
        s.buttons[3].rect,                                  // one button, as drawn
        opponentBoardArea(0),
    };
    for (const Rect& area : areas) {
        SCOPED_TRACE("area " + std::to_string(area.left) + ", " + std::to_string(area.top));
        fillRect(frame(), Rect{0, 0, frame().width, frame().height}, MARKER);
        paint(&area);
        expectAreaMatches(frame(), *complete, area, "inside");
        Reference marker;
        fillRect(*marker, Rect{0, 0, frame().width, frame().height}, MARKER);
        fillRect(*marker, area, rgb(0, 0, 0));
        copyBlock(*marker, area.left, area.top, area.right - area.left, area.bottom - area.top, frame(), area.left,
                  area.top);
        expectAreaMatches(frame(), *marker, Rect{0, 0, frame().width, frame().height}, "outside");
    }
}

// --- With the opponent table ----------------------------------------------------------

// The frame shows the image 1:1 with its top-left corner at (left, 6).
void expectImageAt(const Surface& frame, const Surface& image, int32_t left) {
    int32_t wrong = 0;
    for (int32_t y = 0; y < BOARD_IMAGE_HEIGHT; ++y)
        for (int32_t x = 0; x < BOARD_IMAGE_WIDTH; ++x)
            wrong += getPixel(frame, left + x, BOARD_TOP + y) != getPixel(image, x, y);
    EXPECT_EQ(wrong, 0) << "pixels differing from the image at x " << left;
}

// The own board at the caption's left plus right, the first opponent's 168
// pixels further, the next 166 after that.
TEST_F(PaintTest, EveryOpponentsImageAppearsBesideTheOwnBoard) {
    ClientState& s = clientState();
    addOpponent(1, 0);
    addOpponent(2, 0);
    drawCell(*s.ownBoardDc, 1, 0, 0, 1, 1);
    drawCell(*s.opponents[0].boardDc, 4, 9, 19, 1, 1);
    drawCell(*s.opponents[1].boardDc, 2, 0, 0, 1, 1);

    consoleCaptureBegin();
    paint();
    EXPECT_EQ(consoleCaptureEnd(), "") << "every info text has the layout's height";
    const int32_t own = s.nextLabelRect.left + s.nextLabelRect.right;
    expectImageAt(frame(), *s.ownBoardDc, own);
    expectImageAt(frame(), *s.opponents[0].boardDc, own + 168);
    expectImageAt(frame(), *s.opponents[1].boardDc, own + 334);
    // Nothing is drawn into the gaps between the boards.
    EXPECT_EQ(getPixel(frame(), own + 164, 100), BACKGROUND_COLOR);
    EXPECT_EQ(getPixel(frame(), own + 168 + 163, 100), BACKGROUND_COLOR);
    EXPECT_EQ(getPixel(frame(), own + 334 + 163, 100), BACKGROUND_COLOR);
}

}  // namespace
