// Compile-time checking of printf-style format strings.
//
// Windows builds use mingw-w64's own C99 printf family
// (__USE_MINGW_ANSI_STDIO), whose conversions (%zu, %lld) are the GNU ones,
// not those of the system's msvcrt: the check has to say so.
#pragma once

#if defined(__MINGW32__)
#define PLUMO_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#else
#define PLUMO_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))
#endif
