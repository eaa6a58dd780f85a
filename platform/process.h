// Starting outside programs detached and hidden.
#pragma once

// How a detached start went.
enum class ProgramStart {
    Started,         // the program runs (its exec succeeded)
    NotFound,        // no executable of that name beside us or on PATH
    LogNotWritable,  // the log file could not be opened for appending: nothing started
    Failed,          // fork or exec failed
};

// Starts program (a bare name such as "kobalserv") with one parameter text,
// in its own session, not waited for. The program is looked up beside the
// running executable first, then on PATH. Its standard input is /dev/null;
// its standard output and error go to logFile, opened for appending and
// created (mode 0644) when missing, a relative name counting from the working
// directory; a null logFile sends them to /dev/null.
ProgramStart startDetached(const char* program, const char* parameter, const char* logFile);

// Directory of the running executable, with a trailing '/'.
const char* executableDirectory();
