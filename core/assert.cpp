// The end of a program whose own contract broke (see core/assert.h).
#include "core/assert.h"

#include <cstdio>
#include <cstdlib>

void plumoAssertFailed(const char* condition, const char* file, int line, const char* function) {
    std::fflush(stdout);  // console lines printed so far come first
    std::fprintf(stderr, "%s:%d: %s: assertion failed: %s\n", file, line, function, condition);
    std::fflush(stderr);
    std::abort();
}
