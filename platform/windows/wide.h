// UTF-16 for the wide Windows calls, from the UTF-8 and Windows-1252 texts
// the rest of the program keeps, and back. Only the Windows half of the
// platform library includes this (by its own folder).
#pragma once

#include <cstddef>
#include <string>

// length UTF-8 bytes as UTF-16; a malformed sequence becomes U+FFFD.
std::wstring utf8ToWide(const char* text, size_t length);
std::wstring utf8ToWide(const std::string& text);
// UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string wideToUtf8(const wchar_t* text, size_t length);
// length Windows-1252 bytes as UTF-16, each byte one code unit (every byte
// of the code page has a code point in the Basic Multilingual Plane).
std::wstring cp1252ToWide(const char* text, size_t length);
