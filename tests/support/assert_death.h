// EXPECT_ASSERT_FAILS(statement): the statement trips a PLUMO_ASSERT, which
// ends the process. It runs in a fresh copy of the test program ("threadsafe"
// death tests re-run the program up to this statement), so the sanitizers
// and the headless backend's state of this process stay untouched.
//
// Builds with NDEBUG have no asserts: there the statement is compiled but
// not run (it would do what the assert prevents), and the test goes on.
#pragma once

#include <gtest/gtest.h>

#ifdef NDEBUG
#define EXPECT_ASSERT_FAILS(statement) \
    do {                                  \
        if (false) {                      \
            statement;                    \
        }                                 \
    } while (false)
#else
#define EXPECT_ASSERT_FAILS(statement)                       \
    do {                                                     \
        GTEST_FLAG_SET(death_test_style, "threadsafe");      \
        EXPECT_DEATH(statement, "assertion failed: ");       \
    } while (false)
#endif
