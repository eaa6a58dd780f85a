// Where things are in the main window: the results of the layout as plain
// functions of the layout fields of ClientState (nextLabelRect,
// infoTextHeight), which ui/layout.cpp measures once at start-up.
//
// Every subsystem that draws or invalidates reads its area here; none of them
// reaches up into ui/ for it.
//
//   x 6 .. boardLeft-6      caption, preview, status text, the 13 buttons
//   boardLeft               the own board image (162 x 322 at y 6)
//   opponentLeft(i)         opponent i's board image, every 166 pixels
//   y 334 ..                the info texts under every board (the info strip)
#pragma once

#include <cstdint>

#include "core/types.h"

constexpr int32_t LAYOUT_MARGIN = 6;             // left edge of the button column, top of the boards
constexpr int32_t INFO_TEXT_TOP = 334;           // y of every info text under a board
constexpr int32_t OPPONENT_PITCH = 166;          // from one opponent board to the next
constexpr int32_t FIRST_OPPONENT_OFFSET = 168;   // from the own board to the first opponent's
constexpr int32_t MIN_WINDOW_WIDTH = 252;
constexpr int32_t INFO_ERASE_WIDTH = 163;        // width of the area erased under one board
constexpr int32_t PREVIEW_BOX_WIDTH = 66;        // 4 cells and a one-pixel outline each side
constexpr int32_t PREVIEW_BOX_HEIGHT = 34;       // 2 cells and the outline

// Positions
int32_t boardLeft();                  // x of the own board image
int32_t previewCenterX();             // x of the centre of caption and preview
int32_t opponentLeft(int32_t index);  // x of opponent index's board image

// Areas (right and bottom exclusive)
Rect previewBoxArea();                     // the 66 x 34 box under the caption, centred on previewCenterX
Rect ownBoardArea();                       // (boardLeft, 6) - (boardLeft + 162, 328)
Rect opponentBoardArea(int32_t index);     // (opponentLeft(i), 6) - (+ 162, 328)
Rect opponentColumnArea(int32_t index);    // the board and its info text: y 6 .. 334 + infoTextHeight
Rect infoStripRect();                      // y 334 .. 334 + infoTextHeight, the whole window's width

// Window size
int32_t windowWidthFor(int32_t opponentCount);  // outer width for that many opponents
int32_t windowHeight();                         // infoTextHeight + 372
