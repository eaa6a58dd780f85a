// Starting outside programs detached and hidden.
#pragma once

#include <cstdint>

// How a detached start went.
enum class ProgramStart {
    Started,         // the program runs (its exec succeeded)
    NotFound,        // no executable of that name beside us or on PATH
    LogNotWritable,  // the log file could not be opened for appending: nothing started
    Failed,          // fork or exec failed
};

// Starts program (a bare name such as "kobalserv"; on Windows "kobalserv.exe"
// is looked for) with one parameter text, in its own session, not waited
// for, with no window. The program is looked up beside the running
// executable first, then on PATH. Its standard input is the null device; its
// standard output and error go to logFile, opened for appending and created
// (mode 0644) when missing, a relative name counting from the working
// directory; a null logFile sends them to the null device. The parameter
// reaches the program as one argument, whatever blanks or quotes it holds.
ProgramStart startDetached(const char* program, const char* parameter, const char* logFile);

// Directory of the running executable (UTF-8), with a trailing separator:
// '/' on Linux, '\\' on Windows.
const char* executableDirectory();

// The running process's id.
uint32_t currentProcessId();

// The program's command line as UTF-8 words: argv as it is on Linux; on
// Windows the words of the wide command line, since argv holds them in the
// system's ANSI code page. Replaces argc and argv.
void useUtf8Arguments(int& argc, char**& argv);
