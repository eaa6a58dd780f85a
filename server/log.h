// kobalserv's log: timestamped lines on stdout; and the one-line errors
// before the loop runs, on stderr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/format.h"

struct Connection;

void logLine(const char* format, ...) PLUMO_PRINTF_FORMAT(1, 2);
// "kobalserv: <text>" on stderr: why the server cannot start.
void errorLine(const char* format, ...) PLUMO_PRINTF_FORMAT(1, 2);
// A peer's Windows-1252 text as UTF-8 for a log line; control bytes become '?'.
std::string logText(const uint8_t* bytes, size_t length);
// "player 3 (Anna)", or "player 3" before its nick arrived.
std::string playerLabel(const Connection& c);
