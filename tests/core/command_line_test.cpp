// The command-line helpers kobalserv and kobalbot share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_line.h"

namespace {

struct OptionCase {
    std::vector<std::string> args;  // argv[1..]
    const char* value;              // nullptr: not the option
    int nextIndex;                  // i after the call
};

// The table shows that optionValue takes "--port=V" and moves i one step past it, and that it
// takes "--port V" and moves i two steps, using up the value. A missing value, whether after "="
// or at the end of argv, gives "" rather than nullptr. Names that only share a prefix with the
// option, such as "--portx" and "--por", give nullptr and leave i where it was.
TEST(CommandLine, OptionValueTakesBothFormsAndNothingElse) {
    const OptionCase cases[] = {
        {{"--port=5"}, "5", 1},
        {{"--port", "5"}, "5", 2},
        {{"--port="}, "", 1},
        {{"--port"}, "", 1},             // missing value at the end
        {{"--portx", "5"}, nullptr, 1},  // another option that starts alike
        {{"--por", "5"}, nullptr, 1},
        {{"-once"}, nullptr, 1},
    };
    for (const OptionCase& c : cases) {
        // argv[0] is a program name as in a real argv, so parsing starts at index 1; optionValue
        // takes char**, hence the const_cast on the literals.
        std::vector<char*> argv{const_cast<char*>("program")};
        // The pointers point into c.args, whose strings live for the whole iteration that uses
        // argv.
        for (const std::string& arg : c.args) argv.push_back(const_cast<char*>(arg.c_str()));
        int i = 1;
        const char* value = optionValue(int(argv.size()), argv.data(), i, "--port");
        // Both sides map nullptr to the same marker, so an expected null and a returned null
        // compare and print as plain text.
        EXPECT_STREQ(value ? value : "(none)", c.value ? c.value : "(none)") << c.args[0];
        EXPECT_EQ(i, c.nextIndex) << c.args[0];
    }
}

// Both bounds are inclusive, and 0xFFFFFFFF as the high end still fits the long long out. Each bad
// case first sets out to 7, so the second check proves that a failed parse leaves out untouched.
// The bad cases are empty input, a value above high, a negative value, trailing characters, a
// fraction and a value beyond the range of long long.
TEST(CommandLine, WholeNumbersOnlyWithinTheRange) {
    long long out = -1;
    EXPECT_TRUE(parseWholeNumber("0", 0, 65535, out));
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(parseWholeNumber("4294967295", 0, 0xFFFFFFFFll, out));
    EXPECT_EQ(out, 4294967295ll);
    for (const char* bad : {"", "65536", "-1", "12x", "1.5", "x", "99999999999999999999"}) {
        out = 7;
        EXPECT_FALSE(parseWholeNumber(bad, 0, 65535, out)) << bad;
        EXPECT_EQ(out, 7) << bad;
    }
}

// The fourth argument picks the low end: "0" fails with false and passes with true, so false
// excludes low and true includes it. The high end 64 is always included, while 64.01 is not, and
// nan, inf and the overflowing 1e999 are all rejected.
TEST(CommandLine, DecimalNumbersOnlyWithinTheRangeAndItsOpenOrClosedLowEnd) {
    double out = -1;
    EXPECT_TRUE(parseDecimalNumber("0.5", 0, 64, false, out));
    EXPECT_EQ(out, 0.5);
    EXPECT_TRUE(parseDecimalNumber("64", 0, 64, false, out));
    EXPECT_EQ(out, 64);
    EXPECT_TRUE(parseDecimalNumber("0", 0, 64, true, out));  // a closed low end takes low itself
    EXPECT_EQ(out, 0);
    for (const char* bad : {"", "0", "64.01", "-1", "2x", "x", "nan", "inf", "1e999"}) {
        out = 7;
        EXPECT_FALSE(parseDecimalNumber(bad, 0, 64, false, out)) << bad;
        EXPECT_EQ(out, 7) << bad;
    }
}

}  // namespace
