// program_stand_in: what the tests start in place of kobalserv or kobalbot
// (tests/support/program_stand_in.h copies it under the program's name).
//
// It prints "stand-in started with" and its arguments to standard output,
// and, with STAND_IN_ERROR_LINE set, that text as a line to standard error.
// Beside itself it writes the file "handles", naming what its standard
// input, output and error are (null, file, pipe, terminal, other) and on
// Windows whether it has a console at all, and then the file "started",
// its arguments one per line: a test that sees "started" sees "handles" too.
// With STAND_IN_STAY_MS set it then stays that long and writes "ended".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::string kindOf(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
    DWORD mode = 0;
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: return "file";
    case FILE_TYPE_PIPE: return "pipe";
    case FILE_TYPE_CHAR: return GetConsoleMode(handle, &mode) ? "terminal" : "null";
    default: return "other";
    }
}

// Whether the program has a console at all, visible or not: only then can
// it open the console's output.
bool hasConsole() {
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return false;
    CloseHandle(console);
    return true;
}
#else
std::string kindOf(int descriptor) {
    struct stat info {};
    struct stat null {};
    if (fstat(descriptor, &info) != 0) return "none";
    if (S_ISREG(info.st_mode)) return "file";
    if (S_ISFIFO(info.st_mode)) return "pipe";
    if (isatty(descriptor)) return "terminal";
    if (S_ISCHR(info.st_mode) && stat("/dev/null", &null) == 0 && info.st_rdev == null.st_rdev) return "null";
    return "other";
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    std::string joined;
    for (int i = 1; i < argc; ++i) joined += std::string(i > 1 ? " " : "") + argv[i];
    std::printf("stand-in started with %s\n", joined.c_str());
    std::fflush(stdout);
    if (const char* line = std::getenv("STAND_IN_ERROR_LINE")) {
        std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    }

    std::filesystem::path here = std::filesystem::absolute(argv[0]).parent_path();
    {
        std::ofstream handles(here / "handles", std::ios::binary);
#ifdef _WIN32
        handles << "input " << kindOf(STD_INPUT_HANDLE) << "\noutput " << kindOf(STD_OUTPUT_HANDLE) << "\nerror "
                << kindOf(STD_ERROR_HANDLE) << "\nconsole " << (hasConsole() ? "yes" : "no") << "\n";
#else
        handles << "input " << kindOf(0) << "\noutput " << kindOf(1) << "\nerror " << kindOf(2) << "\n";
#endif
    }
    {
        std::ofstream started(here / "started.part", std::ios::binary);
        for (int i = 1; i < argc; ++i) started << argv[i] << "\n";
    }
    std::filesystem::rename(here / "started.part", here / "started");
    if (const char* stay = std::getenv("STAND_IN_STAY_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(stay)));
        std::ofstream(here / "ended", std::ios::binary) << "ended\n";
    }
    return 0;
}
