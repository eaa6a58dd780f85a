// The console log on Windows: a console window gets the text as UTF-16,
// which it shows correctly whatever its code page; a file or a pipe gets
// the UTF-8 bytes unchanged, as on Linux.
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "platform/console.h"
#include "wide.h"

namespace {

// The C runtime's standard output and error translate "\n" to "\r\n" in its
// default text mode; binary mode makes a redirected log and every message
// on standard error the same bytes as on Linux. Set before main runs, so
// that no line is written in text mode first.
const bool standardStreamsBinary = [] {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    return true;
}();

// The handle the C runtime's standard output writes to, so that a
// redirection made through the runtime (_dup2, freopen) counts as well.
HANDLE standardOutput() {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stdout)));
}

}  // namespace

bool consoleIsTerminal() {
    HANDLE output = standardOutput();
    DWORD mode = 0;
    return output != nullptr && output != INVALID_HANDLE_VALUE && ::GetConsoleMode(output, &mode);
}

bool consoleDiscardOutput() {
    return std::freopen("NUL", "wb", stdout) != nullptr;
}

void consoleWriteUtf8(const char* text, size_t length) {
    (void)standardStreamsBinary;
    if (consoleIsTerminal()) {
        HANDLE output = standardOutput();
        std::fflush(stdout);  // whatever the C runtime holds goes first
        std::wstring wide = utf8ToWide(text, length);
        const wchar_t* rest = wide.data();
        DWORD left = DWORD(wide.size());
        while (left > 0) {
            DWORD written = 0;
            if (!::WriteConsoleW(output, rest, left, &written, nullptr) || written == 0) {
                break;
            }
            rest += written;
            left -= written;
        }
        return;
    }
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}
