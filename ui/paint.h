// Painting of the main window, in answer to its paint event.
#pragma once

#include <cstdint>

#include "platform/surface.h"
#include "platform/window.h"

// Draws everything that lies in the window's update rectangle and validates
// it. Returns at once when nothing is invalid.
void paintWindow(Window* window);
// One opponent's column as the window shows it: the board image of record
// index with its top-left corner at (left, top), and, with withInfoText, the
// info text under it (nick, rows cleared, games won) on its erased area,
// INFO_TEXT_TOP - BOARD_TOP below top. The window paints its columns with
// this; the replay paints the same columns into frames of its own.
void paintOpponentColumnAt(Surface& frame, int32_t index, int32_t left, int32_t top, bool withInfoText = true);
