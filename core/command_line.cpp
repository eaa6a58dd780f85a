// The command lines of kobalserv, kobalbot and kobalreplay: see core/command_line.h.
#include "core/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

// A prefix match alone is not enough: for the name "--seed", "--seedx" passes strncmp but fails on
// the character after the name, while "--seed=4" gives "4" and "--seed" alone takes the next
// argument.
const char* optionValue(int argc, char** argv, int& i, const char* name) {
    size_t nameLength = std::strlen(name);
    const char* arg = argv[i];
    if (std::strncmp(arg, name, nameLength) != 0) return nullptr;
    if (arg[nameLength] == '=') return arg + nameLength + 1;
    if (arg[nameLength] != '\0') return nullptr;
    // The option is the last argument: i stays put and the caller sees "", not nullptr.
    if (i + 1 >= argc) return "";
    return argv[++i];
}

bool parseDecimalNumber(const char* text, double low, double high, bool lowIncluded, double& out) {
    if (*text == '\0') return false;
    char* end = nullptr;
    // strtod and strtoll only set errno on failure, so an error left from an earlier call would
    // otherwise refuse a good number.
    errno = 0;
    double value = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value > high) return false;
    // With low 0 and lowIncluded false, "0" is refused and "0.5" accepted.
    if (lowIncluded ? value < low : value <= low) return false;
    out = value;
    return true;
}

bool parseWholeNumber(const char* text, long long low, long long high, long long& out) {
    if (*text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    // On overflow strtoll sets ERANGE, and that refuses the text even when the clamped value would
    // lie in range.
    if (errno != 0 || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}
