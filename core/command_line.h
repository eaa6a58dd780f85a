// The command lines of kobalserv, kobalbot and kobalreplay: their options, what parsing
// them decided, and the exit statuses the programs end with.
#pragma once

// What parsing a command line decided.
enum class ParseOutcome {
    Run,         // options filled in: go on
    Done,        // --help or --version printed: exit with EXIT_STATUS_DONE
    UsageError,  // a line on stderr printed: exit with EXIT_STATUS_USAGE_ERROR
};

// Exit statuses of kobalserv and kobalbot (their usage texts and manual pages
// name the numbers).
enum ExitStatus : int {
    EXIT_STATUS_DONE = 0,         // ended as it should, or printed --help or --version
    EXIT_STATUS_FAILED = 1,       // could not do its work: cannot listen, cannot reach the server
    EXIT_STATUS_USAGE_ERROR = 2,  // the command line was refused
};

// Option "--name value" or "--name=value" at argv[i]: the value, or nullptr
// when argv[i] is not this option; "" when the value is missing. Moves i on
// past a value taken from the next argument.
const char* optionValue(int argc, char** argv, int& i, const char* name);
// A whole decimal number in [low, high], nothing before or after it; false
// on anything else (the empty text included).
bool parseWholeNumber(const char* text, long long low, long long high, long long& out);
// A finite decimal number (0.5, 25, 1e1) at most high and at least low, or
// above low when lowIncluded is false; nothing before or after it. False on
// anything else (the empty text included).
bool parseDecimalNumber(const char* text, double low, double high, bool lowIncluded, double& out);
