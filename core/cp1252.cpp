/*
 * Converts between Windows-1252 bytes and Unicode through one 32-entry table that covers only the
 * bytes 0x80..0x9F; every other byte is its own code point. Decoding goes byte by byte through
 * cp1252CodePoint, and encoding searches the same table backwards. The UTF-8 writer needs at most
 * three bytes because every code point it is given here comes from that decoding and stays below
 * 0x10000.
 */
#include "core/cp1252.h"

#include "core/assert.h"

namespace {

// The Unicode code points of the bytes 0x80..0x9F.
constexpr uint16_t HIGH_CONTROL_RANGE[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

// A byte that maps through the table into 0x80..0x9F is one of the undefined bytes and counts as a
// control; 0x80 maps to 0x20AC and does not.
bool isControlCodePoint(uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// For example, 0xE4 gives C3 A4 and 0x20AC gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(char(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(char(0xC0 | (codePoint >> 6)));
        out.push_back(char(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (codePoint >> 12)));
        out.push_back(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(char(0x80 | (codePoint & 0x3F)));
    }
}

}  // namespace

uint32_t cp1252CodePoint(uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F) {
        return HIGH_CONTROL_RANGE[byte - 0x80];
    }
    return byte;
}

int unicodeToCp1252(uint32_t codePoint) {
    // A code point in 0x80..0x9F is found only through the table: 0x81 is there and gives 0x81,
    // but 0x80 is not and gives -1.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        return int(codePoint);
    }
    for (int i = 0; i < 32; ++i) {
        if (HIGH_CONTROL_RANGE[i] == codePoint) {
            return 0x80 + i;
        }
    }
    return -1;
}

bool isCp1252Control(uint8_t byte) {
    return isControlCodePoint(cp1252CodePoint(byte));
}

std::string cp1252ToUtf8(const char* text, size_t length, ControlBytes controls) {
    PLUMO_ASSERT(text != nullptr || length == 0);
    std::string out;
    if (text == nullptr) {
        return out;
    }
    // Half again the length is only a first guess; push_back grows the string past it when needed.
    out.reserve(length + length / 2);
    for (size_t i = 0; i < length; ++i) {
        uint32_t codePoint = cp1252CodePoint(uint8_t(text[i]));
        // Each control becomes one '?' byte, whatever the length its UTF-8 form would have had.
        if (controls == ControlBytes::Replace && isControlCodePoint(codePoint)) {
            out.push_back('?');
        } else {
            appendUtf8(out, codePoint);
        }
    }
    return out;
}

std::string cp1252Printable(const char* text, size_t maxLength) {
    std::string out;
    for (size_t i = 0; text != nullptr && i < maxLength && text[i] != '\0'; ++i) {
        // The test reads the byte, and the byte is copied unchanged, so the result is still
        // Windows-1252; the loop ends at the NUL or at maxLength, whichever comes first.
        out.push_back(isCp1252Control(uint8_t(text[i])) ? '?' : text[i]);
    }
    return out;
}
