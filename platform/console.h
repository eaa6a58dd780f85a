// The console log: formatted printing to standard output, flushed per call.
// The formatted bytes are Windows-1252 (nicks, chat) and are written as UTF-8.
#pragma once

#include <cstdarg>

#include "core/format.h"

void consolePrintf(const char* format, ...) PLUMO_PRINTF_FORMAT(1, 2);
void consoleVprintf(const char* format, va_list arguments);

// Writes UTF-8 text to standard output and flushes it: the bytes as they are
// to a file or a pipe, and as text to a Windows console window, whatever its
// code page. Each system's half of the platform library defines it.
#include <cstddef>
void consoleWriteUtf8(const char* text, size_t length);
// True when standard output is a terminal (on Windows a console window; the
// NUL device, which the C runtime's isatty also calls a terminal, is none).
bool consoleIsTerminal();
// Sends standard output to the null device from now on; false when that
// cannot be done.
bool consoleDiscardOutput();

// Tests capture the console: while a capture is set, lines go to it instead
// of standard output (as the UTF-8 that would have been printed).
#include <string>

void consoleCaptureBegin();
std::string consoleCaptureEnd();
