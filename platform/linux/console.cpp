// Standard output takes UTF-8 as it is, terminal, file or pipe alike.
#include <cstdio>
#include <unistd.h>

#include "platform/console.h"

void consoleWriteUtf8(const char* text, size_t length) {
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

bool consoleIsTerminal() {
    return ::isatty(STDOUT_FILENO) != 0;
}

bool consoleDiscardOutput() {
    return std::freopen("/dev/null", "w", stdout) != nullptr;
}
