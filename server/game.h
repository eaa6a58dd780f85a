// The game rules as the connections and the loop see them: they call these
// and nothing else of game.cpp. The rules answer through output.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct Connection;

// A newly accepted connection: its board mirror starts empty and it gets the
// greeting (its number, the version, the roster, the settings).
void greetConnection(Connection& c);
// One complete message from c (length >= 2).
void handleClientMessage(Connection& c, const uint8_t* message, size_t length);
// c is going away: tell the others, leave the game, maybe decide a winner.
void connectionGone(Connection& c);
// Time-driven rules (speed mode); returns milliseconds until it needs to run again.
int advanceGameClock(uint64_t now);
