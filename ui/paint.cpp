// Painting of the main window.
//
// Nothing draws on the window outside this handler: the other subsystems keep
// their off-screen images up to date and invalidate what changed, never
// asking for an erase. A paint draws, from the state, what lies in the
// update rectangle, in this order: caption, preview, status text, buttons,
// own board and info text, each opponent's board and info text, then the
// strip right of the last column. The
// caption, the status text and the board images are drawn every time (the
// clip keeps them inside the update area); the preview, the buttons and the
// info texts only when their region touches the update rectangle
// (overlapsInclusive: all edges count, so a region that ends where the update
// begins is drawn), so that the frequent repaints of one board redraw little
// more than that board. Every
// erase is explicit (the status text's leftovers, the area under a board,
// the strip right of the last column); other pixels outside the drawn
// regions are the window's background from its creation and are never drawn
// over.
#include "ui/paint.h"

#include <cstdio>
#include <string>

#include "core/assert.h"
#include "core/client_state.h"
#include "core/cp1252.h"
#include "engine/board.h"
#include "platform/console.h"
#include "platform/surface.h"
#include "platform/text.h"
#include "ui/layout.h"

namespace {

constexpr Color BLACK = rgb(0, 0, 0);
constexpr Color WHITE = rgb(255, 255, 255);

constexpr int32_t STATUS_TEXT_OFFSET = 40;   // status text top below the caption's bottom
constexpr int32_t BUTTON_LABEL_OFFSET = 3;   // label top below the button's top
constexpr int32_t BOARD_CENTER = BOARD_IMAGE_WIDTH / 2;  // 81: info texts centre on it

// The largest status text, measured for what a smaller one must erase.
const char* const STATUS_TEMPLATE = "Speed: 5\r\nModus: normal\r\nSpeed-Modus";
constexpr int32_t OWN_BOARD = -1;  // board index of the own board in info-text warnings

// Caption ---------------------------------------------------------------------------------

void paintCaption(Surface& frame) {
    ClientState& s = clientState();
    drawText(frame, NEXT_CAPTION, s.nextLabelRect.left, s.nextLabelRect.top);
}

// Preview ---------------------------------------------------------------------------------

// A white box with a black outline; while a game runs or is paused, the next
// shape in rotation 0 inside it (its cells fill the 4 x 2 interior).
void paintPreview(Surface& frame, const Rect& update) {
    ClientState& s = clientState();
    Rect box = previewBoxArea();
    if (!overlapsInclusive(box, update)) return;
    setBrushColor(frame, WHITE);
    setPenColor(frame, BLACK);
    drawRectangle(frame, box.left, box.top, box.right, box.bottom);
    int32_t type = s.nextPiece.type;
    if (!(s.playing || s.suspended) || type < 0 || type >= SHAPE_TYPES) return;
    for (const ShapeOffset& cell : SHAPE_TABLE[type][0]) {
        drawCell(frame, type, cell.dx - 1, cell.dy - 2, box.left + 1, box.top + 1);
    }
}

// Status text -----------------------------------------------------------------------------

// "Speed: <level>", "Modus: normal" or "Modus: fun", and "Speed-Modus" in
// speed mode. What a larger former text left outside the new one is erased
// first, measured against the largest text: the strip right of the new text
// and the band below it. In fun mode the width is that of the first two lines
// only, so the tail of a former "normal" goes even where "Speed-Modus" is
// wider; the third line is drawn again at once.
void paintStatusText(Surface& frame) {
    ClientState& s = clientState();
    const int32_t left = LAYOUT_MARGIN;
    const int32_t top = s.nextLabelRect.bottom + STATUS_TEXT_OFFSET;
    std::string firstLines = std::string("Speed: ") + char('0' + s.speedLevel) + "\r\nModus: " +
                             (s.funMode ? "fun" : "normal");
    std::string text = s.speedMode ? firstLines + "\r\nSpeed-Modus" : firstLines;

    Rect full = measureText(STATUS_TEMPLATE, left, top);
    Rect shown = measureText(s.funMode ? firstLines.c_str() : text.c_str(), left, top);
    if (shown.right != full.right) {
        fillRect(frame, Rect{shown.right, full.top, full.right + 1, full.bottom + 1}, BACKGROUND_COLOR);
    }
    if (shown.bottom != full.bottom) {
        fillRect(frame, Rect{shown.left, shown.bottom, shown.right + 1, full.bottom + 1}, BACKGROUND_COLOR);
    }
    drawText(frame, text.c_str(), left, top);
}

// Buttons ---------------------------------------------------------------------------------

// Normal: white face, black outline and label. Shown pressed (hover): black
// face, white outline and label. The label sits 3 pixels below the top,
// centred. The rectangle drawn leaves out the right column and bottom row
// that the hit test includes.
void paintButton(Surface& frame, const Button& button) {
    Color face = button.hover ? BLACK : WHITE;
    Color ink = button.hover ? WHITE : BLACK;
    setBrushColor(frame, face);
    setTextBackground(frame, face);
    setPenColor(frame, ink);
    setTextColor(frame, ink);
    const Rect& r = button.rect;
    drawRectangle(frame, r.left, r.top, r.right, r.bottom);
    int32_t labelTop = r.top + BUTTON_LABEL_OFFSET;
    Rect label = measureText(button.label, r.left, labelTop);
    drawText(frame, button.label, r.left + (r.right - r.left - (label.right - label.left)) / 2, labelTop);
}

void paintButtons(Surface& frame, const Rect& update) {
    ClientState& s = clientState();
    for (const Button& button : s.buttons) {
        if (overlapsInclusive(button.rect, update)) paintButton(frame, button);
    }
    setTextBackground(frame, BACKGROUND_COLOR);
    setTextColor(frame, BLACK);
}

// Boards and their info texts -------------------------------------------------------------

void copyBoardImage(Surface& frame, const Surface* image, int32_t boardX, int32_t boardY = BOARD_TOP) {
    if (image != nullptr) {
        copyBlock(frame, boardX, boardY, BOARD_IMAGE_WIDTH, BOARD_IMAGE_HEIGHT, *image, 0, 0);
    }
}

// The three lines under the board at boardX, centred on its middle column:
// nick, "<n> Linie(n)", "<n> Spiel(e)". Control bytes of the nick show as
// '?', so a nick from the network cannot add lines. Only the 163-pixel-wide
// area under this board is erased, never a neighbour's.
void paintInfoText(Surface& frame, const char* nick, size_t nickCapacity, int32_t lines, int32_t games,
                   int32_t boardX, int32_t boardIndex, int32_t textTop = INFO_TEXT_TOP) {
    ClientState& s = clientState();
    std::string shownNick = cp1252Printable(nick, nickCapacity);
    char text[96];
    std::snprintf(text, sizeof text, INFO_FORMAT, shownNick.c_str(), lines, lines == 1 ? "Linie" : "Linien",
                  games, games == 1 ? "Spiel" : "Spiele");

    Rect area = measureText(text, 0, textTop);
    int32_t shift = boardX + BOARD_CENTER - (area.right - area.left) / 2;
    area.left += shift;
    area.right += shift;
    if (area.bottom - area.top != s.infoTextHeight) {
        if (boardIndex == OWN_BOARD) {
            consolePrintf("Warnung: Spielerinfos an Grundposition sind hoeher als erwartet.\n");
        } else {
            consolePrintf("Warnung: Spielerinfos an Position %d sind hoeher als erwartet.\n", boardIndex);
        }
    }
    fillRect(frame, Rect{boardX, textTop, boardX + INFO_ERASE_WIDTH, textTop + s.infoTextHeight + 1},
             BACKGROUND_COLOR);
    drawTextCentered(frame, text, area);
}

// The region whose overlap with the update rectangle repaints a board's info text.
Rect infoTextRegion(int32_t boardX) {
    ClientState& s = clientState();
    return Rect{boardX, INFO_TEXT_TOP, boardX + BOARD_IMAGE_WIDTH, INFO_TEXT_TOP + s.infoTextHeight};
}

void paintOwnColumn(Surface& frame, const Rect& update) {
    ClientState& s = clientState();
    int32_t left = boardLeft();
    copyBoardImage(frame, s.ownBoardDc, left);
    if (overlapsInclusive(infoTextRegion(left), update)) {
        paintInfoText(frame, s.nickName, sizeof s.nickName, s.linesCleared, s.gamesWon, left, OWN_BOARD);
    }
}

void paintOpponentColumn(Surface& frame, const Rect& update, int32_t index) {
    int32_t left = opponentLeft(index);
    paintOpponentColumnAt(frame, index, left, BOARD_TOP, overlapsInclusive(infoTextRegion(left), update));
}

// The strip right of the last column, from where a next opponent's board
// would begin to the window's width: 6 pixels that the width formula counts
// for the window's frame. Here the width is all client area, so the strip
// is shown; after a removal has narrowed the window it would still hold the
// left edge of the column that went, so it is erased.
void paintTrailingStrip(Surface& frame, const Rect& update) {
    ClientState& s = clientState();
    Rect strip{opponentLeft(s.opponentCount), 0, windowWidthFor(s.opponentCount), windowHeight()};
    if (overlapsInclusive(strip, update)) fillRect(frame, strip, BACKGROUND_COLOR);
}

}  // namespace

void paintOpponentColumnAt(Surface& frame, int32_t index, int32_t left, int32_t top, bool withInfoText) {
    ClientState& s = clientState();
    PLUMO_ASSERT(index >= 0 && index < s.opponentCount);
    const OpponentRecord& record = s.opponents[index];
    copyBoardImage(frame, record.boardDc, left, top);
    if (withInfoText) {
        paintInfoText(frame, record.nick, sizeof record.nick, record.lines, record.gamesWon, left, index,
                      top + INFO_TEXT_TOP - BOARD_TOP);
    }
}

void paintWindow(Window* window) {
    ClientState& s = clientState();
    Rect update;
    if (!getUpdateRect(window, update)) return;
    Surface* frame = beginPaint(window, update);
    if (frame == nullptr) return;
    setTextBackground(*frame, BACKGROUND_COLOR);
    setTextColor(*frame, BLACK);

    paintCaption(*frame);
    paintPreview(*frame, update);
    paintStatusText(*frame);
    paintButtons(*frame, update);
    paintOwnColumn(*frame, update);
    for (int32_t index = 0; index < s.opponentCount; ++index) {
        paintOpponentColumn(*frame, update, index);
    }
    paintTrailingStrip(*frame, update);
    endPaint(window);
}
