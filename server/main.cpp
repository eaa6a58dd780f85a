// kobalserv's command line and the life of the process.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/command_line.h"
#include "core/constants.h"
#include "wire/wire.h"
#include "server/loop.h"
#include "server/log.h"
#include "server/recorder.h"
#include "server/server.h"
#include "server/system/system.h"

// Printed to stdout for --help, and to stderr after an unknown option; the ranges it gives are the
// bounds parseCommandLine passes to parseWholeNumber.
static const char* USAGE =
    "usage: kobalserv [-once] [--port PORT] [--bind ADDRESS] [--verbose]\n"
    "                 [--idle-timeout SECONDS] [--handshake-timeout SECONDS]\n"
    "                 [--queue-limit KIB] [--speed-step SECONDS]\n"
    "                 [--record DIR] [--record-keep N]\n"
    "                 [--help] [--version]\n"
    "\n"
    "  -once, --once              end when the last player has left (after one joined),\n"
    "                             or when nobody joined within the idle timeout\n"
    "  --port PORT                TCP port to listen on (default 19503; 0: any free port)\n"
    "  --bind ADDRESS             IPv4 address to listen on (default 0.0.0.0, all)\n"
    "  --verbose                  also log one line per frame received and sent\n"
    "  --idle-timeout SECONDS     with -once: how long to wait for a first player\n"
    "                             (0..86400, default 60)\n"
    "  --handshake-timeout SECONDS  time a connection has to send Nick or Version\n"
    "                             (1..3600, default 10)\n"
    "  --queue-limit KIB          output queued for one client before it is dropped\n"
    "                             (16..65536, default 256)\n"
    "  --speed-step SECONDS       speed mode: unpaused play time per level step\n"
    "                             (1..3600, default 30)\n"
    "  --record DIR               record each game to a file of its own in DIR,\n"
    "                             named YYYYMMDD-HHMMSS-N.kobalrec (UTC start time),\n"
    "                             for kobalreplay; off by default. A recording that\n"
    "                             cannot be written is a warning in the log, never\n"
    "                             a stop of the game\n"
    "  --record-keep N            recordings kept in DIR: after a new one starts, the\n"
    "                             oldest beyond N are removed (0..1000000, default 100;\n"
    "                             0 keeps all). Other files in DIR are never touched\n"
    "  --help                     this text\n"
    "  --version                  the server's protocol version\n"
    "\n"
    "An option's value is the next word or follows '=' (--port=0).\n";

// Parses argv into options; prints the usage error, the help or the version.
static ParseOutcome parseCommandLine(int argc, char** argv, ServerOptions& options) {
    // Set before the arguments are read, so a --port among them overrides it.
    options.port = SERVER_PORT;
    // Arguments are applied left to right, so a repeated option keeps its last value; the first
    // bad one ends parsing with UsageError and nothing after it is read.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* text = nullptr;
        long long value = 0;
        // Both spellings set the same flag.
        if (strcmp(arg, "-once") == 0 || strcmp(arg, "--once") == 0) {
            options.once = true;
        } else if (strcmp(arg, "--verbose") == 0 || strcmp(arg, "-v") == 0) {
            options.verbose = true;
        } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            // Done makes main exit with EXIT_STATUS_DONE before any listener is opened; arguments
            // after --help are not looked at.
            fputs(USAGE, stdout);
            return ParseOutcome::Done;
        } else if (strcmp(arg, "--version") == 0) {
            printf("kobalserv %d.%d.%d\n", PROTOCOL_MAJOR, PROTOCOL_MINOR, PROTOCOL_PATCH);
            return ParseOutcome::Done;
        } else if ((text = optionValue(argc, argv, i, "--port")) != nullptr) {
            // 0 is accepted; openListener then reads the port actually bound into boundPort, which
            // is what the start line in main logs.
            if (!parseWholeNumber(text, 0, 65535, value)) {
                fprintf(stderr, "kobalserv: --port needs a number 0..65535\n");
                return ParseOutcome::UsageError;
            }
            options.port = static_cast<uint16_t>(value);
        } else if ((text = optionValue(argc, argv, i, "--bind")) != nullptr) {
            // Only an empty value ("--bind=") is refused here; whether the text is an IPv4 address
            // is checked later by openListener.
            if (*text == '\0') {
                fprintf(stderr, "kobalserv: --bind needs an IPv4 address\n");
                return ParseOutcome::UsageError;
            }
            options.bindAddress = text;
        } else if ((text = optionValue(argc, argv, i, "--idle-timeout")) != nullptr) {
            if (!parseWholeNumber(text, 0, 86400, value)) {
                fprintf(stderr, "kobalserv: --idle-timeout needs seconds 0..86400\n");
                return ParseOutcome::UsageError;
            }
            options.idleTimeoutSeconds = static_cast<int>(value);
        } else if ((text = optionValue(argc, argv, i, "--handshake-timeout")) != nullptr) {
            if (!parseWholeNumber(text, 1, 3600, value)) {
                fprintf(stderr, "kobalserv: --handshake-timeout needs seconds 1..3600\n");
                return ParseOutcome::UsageError;
            }
            options.handshakeTimeoutSeconds = static_cast<int>(value);
        } else if ((text = optionValue(argc, argv, i, "--queue-limit")) != nullptr) {
            if (!parseWholeNumber(text, 16, 65536, value)) {
                fprintf(stderr, "kobalserv: --queue-limit needs KiB 16..65536\n");
                return ParseOutcome::UsageError;
            }
            // KiB to bytes, e.g. 256 gives 262144; the largest, 65536, gives 67108864.
            options.queueLimitBytes = static_cast<size_t>(value) * 1024;
        } else if ((text = optionValue(argc, argv, i, "--speed-step")) != nullptr) {
            if (!parseWholeNumber(text, 1, 3600, value)) {
                fprintf(stderr, "kobalserv: --speed-step needs seconds 1..3600\n");
                return ParseOutcome::UsageError;
            }
            options.speedStepSeconds = static_cast<int>(value);
        } else if ((text = optionValue(argc, argv, i, "--record")) != nullptr) {
            // An empty value is refused so that an empty recordDir keeps meaning recording is off.
            if (*text == '\0') {
                fprintf(stderr, "kobalserv: --record needs a directory\n");
                return ParseOutcome::UsageError;
            }
            options.recordDir = text;
            // "DIR/" and "DIR" name one folder; the file names are joined with '/'.
            while (options.recordDir.size() > 1 &&
                   (options.recordDir.back() == '/' || options.recordDir.back() == '\\')) {
                options.recordDir.pop_back();
            }
        } else if ((text = optionValue(argc, argv, i, "--record-keep")) != nullptr) {
            if (!parseWholeNumber(text, 0, 1000000, value)) {
                fprintf(stderr, "kobalserv: --record-keep needs a count 0..1000000\n");
                return ParseOutcome::UsageError;
            }
            options.recordKeep = static_cast<int>(value);
        } else {
            // The usage text follows the message, on stderr.
            fprintf(stderr, "kobalserv: unknown option %s\n%s", arg, USAGE);
            return ParseOutcome::UsageError;
        }
    }
    return ParseOutcome::Run;
}

int main(int argc, char** argv) {
    // Runs before the command line is parsed, so if it fails even --help and --version end with
    // EXIT_STATUS_FAILED.
    if (!startSystem()) {
        errorLine("cannot use the network: %s", socketErrorText().c_str());
        return EXIT_STATUS_FAILED;
    }
    // The options are filled in place in the Server that server() returns, the same one that
    // openListener and runLoop are given.
    Server& s = server();
    // ParseOutcome decides the exit: Done and UsageError leave without touching the network
    // further; only Run goes on.
    switch (parseCommandLine(argc, argv, s.options)) {
    case ParseOutcome::Done: return EXIT_STATUS_DONE;
    case ParseOutcome::UsageError: return EXIT_STATUS_USAGE_ERROR;
    case ParseOutcome::Run: break;
    }
    // The listener is opened before the start line is logged, so with --port 0 the line shows the
    // port actually bound.
    if (!openListener(s)) return EXIT_STATUS_FAILED;
    // boundPort, not options.port, is logged for that reason.
    logLine("kobalserv %d.%d.%d listening on %s:%u%s", PROTOCOL_MAJOR, PROTOCOL_MINOR,
            PROTOCOL_PATCH, s.options.bindAddress.c_str(), s.boundPort,
            s.options.once ? " (-once)" : "");
    // Recording is on only with a non-empty --record value; the folder is checked once here,
    // before the loop starts.
    if (!s.options.recordDir.empty()) {
        // recordKeep 0 is shown as "all"; the to_string temporary lives until the end of the whole
        // call, so its c_str() stays valid while logLine reads it.
        logLine("recording games to %s (keeping %s)", s.options.recordDir.c_str(),
                s.options.recordKeep == 0 ? "all" : std::to_string(s.options.recordKeep).c_str());
        checkRecordFolder(s);
    }
    // runLoop's ExitStatus becomes the process's exit code: EXIT_STATUS_DONE after a stop signal
    // or a -once ending, EXIT_STATUS_FAILED when waiting on the sockets fails.
    return runLoop(s);
}
