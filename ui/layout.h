// The window's layout: caption, preview, status text, the 13 buttons, the own
// board and one column per opponent. Fixed after computeLayout, except that
// the window widens and narrows by 166 pixels per opponent.
#pragma once

#include <cstdint>

#include "core/geometry.h"  // the positions and areas this layout defines
#include "core/types.h"

constexpr Color BACKGROUND_COLOR = 0x00D8E9EC;  // red 236, green 233, blue 216

// Texts whose measures make the layout (Windows-1252)
constexpr const char* NEXT_CAPTION = "N\xE4" "chster Stein:";
// An info text under a board: nick, rows cleared and their word, games won
// and their word; three lines, whose height is infoTextHeight.
constexpr const char* INFO_FORMAT = "%s\r\n%d %s\r\n%d %s";

// Measures the texts with the platform font and fills nextLabelRect,
// infoTextHeight, buttonTextHeight and buttons.
void computeLayout();
// The arithmetic of computeLayout apart from measuring: the caption's width
// and line height, the height of a three-line info text. Fills the same
// fields; prints the button warning when the stack does not end at y 328.
void placeLayout(int32_t captionWidth, int32_t lineHeight, int32_t infoTextHeight);
