/*
 * Converts between the program's UTF-8 and Windows-1252 byte strings and the UTF-16 strings of the
 * wide Windows calls. Each UTF-8 conversion asks Windows for the output length, sizes the string
 * to it, then converts into it, while the Windows-1252 one maps byte by byte.
 */
#include "wide.h"

#include <windows.h>

#include "core/cp1252.h"

std::wstring utf8ToWide(const char* text, size_t length) {
    std::wstring wide;
    if (length == 0) {
        return wide;
    }
    // With no output buffer, this call only measures; a zero or negative result means failure and
    // gives the empty string.
    int needed = ::MultiByteToWideChar(CP_UTF8, 0, text, int(length), nullptr, 0);
    if (needed <= 0) {
        return wide;
    }
    wide.resize(size_t(needed));
    ::MultiByteToWideChar(CP_UTF8, 0, text, int(length), wide.data(), needed);
    return wide;
}

std::wstring utf8ToWide(const std::string& text) {
    return utf8ToWide(text.data(), text.size());
}

std::string wideToUtf8(const wchar_t* text, size_t length) {
    std::string utf8;
    if (length == 0) {
        return utf8;
    }
    int needed = ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return utf8;
    }
    utf8.resize(size_t(needed));
    ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), utf8.data(), needed, nullptr, nullptr);
    return utf8;
}

std::wstring cp1252ToWide(const char* text, size_t length) {
    std::wstring wide;
    wide.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        // The uint8_t cast keeps bytes above 0x7F from becoming negative chars before the lookup.
        wide.push_back(wchar_t(cp1252CodePoint(uint8_t(text[i]))));
    }
    return wide;
}
