// plumo_console_probe: prints German lines through the console log and one
// line on standard error, so that a test can read what a redirected console
// receives (tests/platform/text_test.cpp).
#include <cstdio>

#include "platform/console.h"

int main() {
    consolePrintf("Gr\xFC\xDF" "e: %s 5, \xC4rger \xFC" "ber \xD6l\n", "\x80");
    consolePrintf("zweite Zeile\n");
    std::fputs("Fehler\n", stderr);
    return 0;
}
