// The Windows-1252 conversion shared by the client's screen and console text
// and the server's log.
#include <gtest/gtest.h>

#include <string>

#include "core/cp1252.h"
#include "tests/support/assert_death.h"

namespace {

// Each case is checked in both directions, byte to UTF-8 and code point back to byte. ASCII and
// 0xA0..0xFF keep their value as the code point. Most of 0x80..0x9F map to other characters, while
// the undefined 0x81 and 0x9D keep their C1 code point.
TEST(Cp1252, ConvertsToUtf8AndBack) {
    // One table row: the byte, its code point and the exact UTF-8 text cp1252ToUtf8 must produce
    // for it.
    struct Case {
        uint8_t byte;
        uint32_t codePoint;
        const char* utf8;
    };
    const Case cases[] = {
        {0x41, 0x41, "A"},
        {0xE4, 0xE4, "\xC3\xA4"},                  // ä
        {0xDF, 0xDF, "\xC3\x9F"},                  // ß
        {0x80, 0x20AC, "\xE2\x82\xAC"},            // €
        {0x84, 0x201E, "\xE2\x80\x9E"},            // „
        {0x9F, 0x0178, "\xC5\xB8"},                // Ÿ
        {0x8A, 0x0160, "\xC5\xA0"},                // Š
        {0x81, 0x0081, "\xC2\x81"},                // undefined: its C1 code point
        {0x9D, 0x009D, "\xC2\x9D"},
        {0xA0, 0xA0, "\xC2\xA0"},
        {0xFF, 0xFF, "\xC3\xBF"},
    };
    for (const Case& c : cases) {
        char byte = char(c.byte);
        EXPECT_EQ(cp1252ToUtf8(&byte, 1), c.utf8) << int(c.byte);
        EXPECT_EQ(unicodeToCp1252(c.codePoint), int(c.byte)) << int(c.byte);
    }
    // This round trip over all 256 bytes shows that the two functions are inverse on every byte,
    // the undefined ones included.
    for (int b = 0; b < 256; ++b) {
        char byte = char(b);
        std::string utf8 = cp1252ToUtf8(&byte, 1);
        // Decode the one code point again and map it back.
        uint32_t cp = uint8_t(utf8[0]);
        if (utf8.size() == 2) {
            // For example, C3 A4 gives ((0x03 << 6) | 0x24) = 0xE4.
            cp = ((cp & 0x1F) << 6) | (uint8_t(utf8[1]) & 0x3F);
        } else if (utf8.size() == 3) {
            // For example, E2 82 AC gives (0x2 << 12) | (0x02 << 6) | 0x2C = 0x20AC.
            cp = ((cp & 0x0F) << 12) | ((uint8_t(utf8[1]) & 0x3F) << 6) | (uint8_t(utf8[2]) & 0x3F);
        }
        EXPECT_EQ(unicodeToCp1252(cp), b);
    }
    // The literal is split in two because "\xE4chster" would read the hex escape as \xE4c; the
    // eight bytes are N, E4 and the six letters of "chster".
    EXPECT_EQ(cp1252ToUtf8("N\xE4" "chster", 8), "N\xC3\xA4" "chster");
    // The length argument, not a terminator, decides how much is converted, and with the default
    // Keep an embedded NUL passes through unchanged.
    EXPECT_EQ(cp1252ToUtf8("a\0b", 3), std::string("a\0b", 3));
    // A null pointer with a nonzero length must trip the assertion rather than be read.
    EXPECT_ASSERT_FAILS(cp1252ToUtf8(nullptr, 4));
}

TEST(Cp1252, CodePointsWithoutAByteGiveMinusOne) {
    // 0x80 and 0x9F are C1 code points whose bytes stand for the euro sign and Ÿ instead. The
    // others lie above 0xFF and outside the table, and 0x110000 lies beyond Unicode altogether.
    for (uint32_t cp : {0x80u, 0x9Fu, 0x100u, 0x20ADu, 0x263Au, 0xFFFDu, 0x1F600u, 0x110000u}) {
        EXPECT_EQ(unicodeToCp1252(cp), -1) << cp;
    }
}

// For a log: every control byte, the five undefined bytes (C1 code points)
// included, becomes '?'; everything else converts as with Keep.
TEST(Cp1252, ReplacingControlBytesLeavesNoControlCharacter) {
    // One table row: the raw bytes and the UTF-8 text that Replace must give for them.
    struct Case {
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {"Anna", "Anna"},
        {"J\xFCrgen \x80", "J\xC3\xBCrgen \xE2\x82\xAC"},
        {std::string("a\0b", 3), "a?b"},
        {"\x1B[2J\r\n\t", "?[2J???"},
        {"\x7F", "?"},
        {"\x81\x8D\x8F\x90\x9D", "?????"},
        {"\x9F\xA0\xFF", "\xC5\xB8\xC2\xA0\xC3\xBF"},
    };
    for (const Case& c : cases) {
        // The size comes from bytes.size(), so the case with the embedded NUL is converted in
        // full.
        EXPECT_EQ(cp1252ToUtf8(c.bytes.data(), c.bytes.size(), ControlBytes::Replace), c.utf8)
            << c.bytes;
    }
    // Byte by byte, Replace must differ from Keep only on control bytes.
    for (int b = 0; b < 256; ++b) {
        char byte = char(b);
        std::string kept = cp1252ToUtf8(&byte, 1);
        std::string replaced = cp1252ToUtf8(&byte, 1, ControlBytes::Replace);
        // The control set is C0 below 0x20, DEL and the five undefined bytes. 0x9F and 0xA0 are
        // not part of it, because they become Ÿ and the no-break space.
        bool control = b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 ||
                       b == 0x9D;
        EXPECT_EQ(replaced, control ? "?" : kept) << b;
    }
}

}  // namespace
