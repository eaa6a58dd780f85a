// Windows-1252, the encoding of every text on the wire and inside the client
// (nicks, chat, labels), and its conversion to and from Unicode. The client
// converts where text reaches the screen or the console, the server where a
// peer's text reaches its log.
//
// Bytes 0x00..0x7F and 0xA0..0xFF are their own code points; 0x80..0x9F map
// through a table. The five bytes Windows-1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the C1 control code points of the same value, as
// Windows' own conversion does, so every byte converts and converts back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the conversion to UTF-8 does with control bytes (C0, DEL, and the
// C1 code points of the undefined bytes).
enum class ControlBytes {
    Keep,     // converted like every other byte: console lines keep their "\n"
    Replace,  // each becomes '?': a peer's text cannot write control sequences into a log
};

// True when the byte stands for a control character (C0, DEL, or one of the
// undefined bytes, whose code points are C1 controls).
bool isCp1252Control(uint8_t byte);
// The Unicode code point of a Windows-1252 byte (always below 0x10000).
uint32_t cp1252CodePoint(uint8_t byte);
// The Windows-1252 byte of a Unicode code point, or -1 when it has none.
int unicodeToCp1252(uint32_t codePoint);
// length Windows-1252 bytes as UTF-8; a null text gives "".
std::string cp1252ToUtf8(const char* text, size_t length, ControlBytes controls = ControlBytes::Keep);
// The text up to its NUL, at most maxLength bytes, with every control byte
// replaced by '?': a peer's text shown on screen or on the console can
// neither break a line nor send an escape sequence. Stays Windows-1252.
std::string cp1252Printable(const char* text, size_t maxLength);
