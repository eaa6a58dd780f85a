// Timestamped log lines on stdout, flushed one by one so that a reader of a
// pipe (a test, a supervisor) sees each event as it happens. The text is
// UTF-8 (server/system writes it to a Windows console as text).
#include "server/log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "core/cp1252.h"
#include "server/server.h"
#include "server/system/system.h"

// The text of a format and its arguments, cut at 1023 bytes.
static std::string formatText(const char* format, va_list args) {
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    return text;
}

void logLine(const char* format, ...) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local = localTime(now.tv_sec);
    char stamp[40];
    size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    snprintf(stamp + n, sizeof stamp - n, ".%03ld", now.tv_nsec / 1000000);

    va_list args;
    va_start(args, format);
    std::string line = std::string(stamp) + " " + formatText(format, args) + "\n";
    va_end(args);
    writeText(stdout, line.data(), line.size());
}

void errorLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = "kobalserv: " + formatText(format, args) + "\n";
    va_end(args);
    writeText(stderr, line.data(), line.size());
}

std::string logText(const uint8_t* bytes, size_t length) {
    return cp1252ToUtf8(reinterpret_cast<const char*>(bytes), length, ControlBytes::Replace);
}

std::string playerLabel(const Connection& c) {
    std::string label = "player " + std::to_string(c.number);
    if (c.hasNick) {
        label += " (";
        label += cp1252ToUtf8(c.nick.data(), c.nick.size(), ControlBytes::Replace);
        label += ")";
    }
    return label;
}
