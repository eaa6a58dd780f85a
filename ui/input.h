// Keyboard and mouse of the main window, as the window procedure hands them on.
//
// Command keys and buttons only send requests to the server; its answers
// change the shared state (Pause, Level, Mode, a new game). Only the
// movement keys act at once, on the own board, while a game is played.
#pragma once

#include <cstdint>

// Keys, by virtual-key code (platform/window.h). A key down runs the command
// of its key, then a movement step while playing (empty for any other key);
// auto-repeated key downs do the same again.
void handleKeyDown(uint32_t virtualKey);
void handleKeyUp(uint32_t virtualKey);

// Pointer, in window client coordinates. A press on an opponent's column
// asks the server to remove that player; a press on a button shows it
// pressed, and the release fires it only if the pointer is back over it.
void handlePointerMove(int32_t x, int32_t y);
void handleLeftButtonDown(int32_t x, int32_t y);
void handleLeftButtonUp();
