// Timestamped log lines on stdout, flushed one by one so that a reader of a
// pipe (a test, a supervisor) sees each event as it happens.
#include "server/log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "core/cp1252.h"
#include "server/server.h"

void logLine(const char* format, ...) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[40];
    size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    snprintf(stamp + n, sizeof stamp - n, ".%03ld", now.tv_nsec / 1000000);

    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    printf("%s %s\n", stamp, text);
    fflush(stdout);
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
