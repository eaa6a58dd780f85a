// Programmer errors: a broken contract between two parts of this program,
// such as a null list where a list is required.
//
// PLUMO_ASSERT(condition) checks the condition in every build without NDEBUG
// (the test build): when it does not hold, one line naming the condition and
// its place goes to standard error and the process aborts. With NDEBUG
// (./play's RelWithDebInfo, Release) it compiles to nothing, and the
// condition is not evaluated.
//
// Never for what a peer or the user can cause: bytes from the network are
// logged and dropped, a failure the user can fix gets its console line and
// an exit status.
#pragma once

#ifdef NDEBUG
#define PLUMO_ASSERT(condition) ((void)sizeof((condition) ? 1 : 0))
#else
#define PLUMO_ASSERT(condition) \
    ((condition) ? (void)0 : plumoAssertFailed(#condition, __FILE__, __LINE__, __func__))
#endif

// Prints "file:line: function: assertion failed: condition" and aborts.
[[noreturn]] void plumoAssertFailed(const char* condition, const char* file, int line, const char* function);
