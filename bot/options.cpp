/*
 * Turns kobalbot's argv into a BotOptions record and tells the caller whether to run, stop, or
 * fail with a usage error. parseBotOptions first resets the record and fills in the defaults. It
 * then walks the arguments in order. Each option's value comes from optionValue and is
 * range-checked by the shared number parsers. The nick is decoded from UTF-8 one code point at a
 * time and stored as Windows-1252 bytes. The single non-option word becomes the server address.
 * Every rejection goes through usageError and ends the parse at once.
 */
#include "bot/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bot/pace.h"
#include "core/command_line.h"
#include "core/constants.h"
#include "core/cp1252.h"
#include "platform/net.h"
#include "platform/process.h"
#include "wire/wire.h"

// Printed to standard output by --help and -h.
const char* const BOT_USAGE =
    "usage: kobalbot ADDRESS [--port PORT] [--nick NAME] [--strength 1..5]\n"
    "                [--pps PIECES_PER_SECOND] [--seed N] [--start PLAYERS] [--verbose]\n"
    "                [--help] [--version]\n"
    "\n"
    "A bot player for plumo: joins the kobalserv game server at ADDRESS (dotted\n"
    "IPv4) like a person and plays every game the server starts.\n"
    "\n"
    "  --port PORT        the server's TCP port (default 19503)\n"
    "  --nick NAME        the name the others see, 1..15 characters\n"
    "                     (default Bot-<process id>, so that several bots differ)\n"
    "  --strength 1..5    1 beginner: slow, with mistakes; 3 (default) a good\n"
    "                     human, about 2 pieces a second; 5 full speed\n"
    "  --pps N            pieces per second to aim at (0.1..50), instead of the\n"
    "                     strength's own rate; the strength still decides how well\n"
    "  --seed N           seed of the pieces and of the bot's choices (0..4294967295;\n"
    "                     default: the time and the process id)\n"
    "  --start PLAYERS    host: start a game (as the key F2 does) 3 seconds after\n"
    "                     PLAYERS players (the bot included, 1..127) are in and\n"
    "                     no game runs, and again 3 seconds after each game's end;\n"
    "                     without it the bot plays the games others start\n"
    "  --verbose          log even when standard output is not a terminal, and\n"
    "                     add one line per piece; without it the bot logs only to a\n"
    "                     terminal, one line per game event\n"
    "  --help             this text\n"
    "  --version          the protocol version\n"
    "\n"
    "An option's value is the next word or follows '=' (--port=19600).\n"
    "\n"
    "Exit status: 0 when the server closes the connection, removes the bot, or\n"
    "every other player has left; 1 when the server cannot be reached; 2 on a\n"
    "usage error.\n";

namespace {

// format must hold exactly one %s, which takes detail; a message with no detail of its own is
// passed as detail behind a plain "%s".
void usageError(const char* format, const char* detail) {
    std::fprintf(stderr, "kobalbot: ");
    std::fprintf(stderr, format, detail);
    std::fprintf(stderr, "\n(kobalbot --help shows the options)\n");
}

// One UTF-8 code point from text, advancing it; false on a malformed sequence.
bool nextCodePoint(const unsigned char*& text, uint32_t& codePoint) {
    unsigned char lead = *text++;
    // Counts continuation bytes from the lead: 0xxxxxxx gives 0, 110xxxxx 1, 1110xxxx 2, 11110xxx
    // 3. A stray continuation byte or a lead of 0xF8 and up gives -1.
    int more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0) return false;
    // 0x3F >> more keeps the lead's payload bits (0x1F, 0x0F, 0x07). Example: "é" is C3 A9, so
    // 0xC3 & 0x1F = 3, and 3 << 6 | (0xA9 & 0x3F) = 0xE9.
    codePoint = more == 0 ? lead : lead & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        // The terminating NUL fails this test, so a sequence cut short at the end of the string
        // stops here and reads no further.
        if ((*text & 0xC0) != 0x80) return false;
        codePoint = codePoint << 6 | (*text++ & 0x3F);
    }
    return true;
}

// The nick as Windows-1252 bytes: 1..15 characters the code page has, no
// control characters (the server refuses such a nick).
bool takeNick(const char* text, BotOptions& options) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
    int32_t length = 0;
    while (*at != '\0') {
        uint32_t codePoint = 0;
        if (!nextCodePoint(at, codePoint)) return false;
        int byte = unicodeToCp1252(codePoint);
        // The length test comes before the store, so a nick that is too long fails instead of
        // writing past MAX_NICK_LENGTH characters. A code point with no Windows-1252 byte also
        // fails.
        if (byte < 0 || isCp1252Control(uint8_t(byte)) || length >= MAX_NICK_LENGTH) return false;
        options.nick[length++] = char(byte);
    }
    options.nick[length] = '\0';
    options.nickLength = length;
    // An empty argument stores "" and fails here. A failed nick aborts the whole parse, so partly
    // written bytes are never used.
    return length > 0;
}

void defaultNick(BotOptions& options) {
    // The modulo keeps at most seven digits, so the nick is at most 11 characters. Example:
    // process id 123456789 gives "Bot-3456789". snprintf's return value is that length.
    options.nickLength = std::snprintf(options.nick, sizeof options.nick, "Bot-%d", int(currentProcessId() % 10000000));
}

}  // namespace

ParseOutcome parseBotOptions(int argc, char** argv, BotOptions& options) {
    // Resetting leaves address null, piecesPerSecond 0 (the strength's own rate), startPlayers 0
    // (no hosting) and seedGiven false unless an option sets them.
    options = BotOptions{};
    options.port = SERVER_PORT;
    options.strength = STRENGTH_DEFAULT;
    defaultNick(options);

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        long long number = 0;
        // Help and version return Done at once, so later arguments go unchecked and no address is
        // needed.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(BOT_USAGE, stdout);
            return ParseOutcome::Done;
        } else if (std::strcmp(arg, "--version") == 0) {
            std::printf("kobalbot %d.%d.%d\n", PROTOCOL_MAJOR, PROTOCOL_MINOR, PROTOCOL_PATCH);
            return ParseOutcome::Done;
        } else if (std::strcmp(arg, "--verbose") == 0 || std::strcmp(arg, "-v") == 0) {
            options.verbose = true;
        } else if ((value = optionValue(argc, argv, i, "--port")) != nullptr) {
            if (!parseWholeNumber(value, 1, 65535, number)) {
                usageError("--port needs a number 1..65535, not \"%s\"", value);
                return ParseOutcome::UsageError;
            }
            options.port = uint16_t(number);
        } else if ((value = optionValue(argc, argv, i, "--nick")) != nullptr) {
            if (!takeNick(value, options)) {
                usageError("--nick needs 1..15 printable Windows-1252 characters, not \"%s\"", value);
                return ParseOutcome::UsageError;
            }
        } else if ((value = optionValue(argc, argv, i, "--strength")) != nullptr) {
            if (!parseWholeNumber(value, STRENGTH_MIN, STRENGTH_MAX, number)) {
                usageError("--strength needs a number 1..5, not \"%s\"", value);
                return ParseOutcome::UsageError;
            }
            options.strength = int32_t(number);
        } else if ((value = optionValue(argc, argv, i, "--pps")) != nullptr) {
            if (!parseDecimalNumber(value, 0.1, 50, true, options.piecesPerSecond)) {
                usageError("--pps needs pieces per second 0.1..50, not \"%s\"", value);
                return ParseOutcome::UsageError;
            }
        } else if ((value = optionValue(argc, argv, i, "--seed")) != nullptr) {
            // The upper bound is a long long, so the whole uint32_t range fits before the cast.
            if (!parseWholeNumber(value, 0, 0xFFFFFFFFll, number)) {
                usageError("--seed needs a number 0..4294967295, not \"%s\"", value);
                return ParseOutcome::UsageError;
            }
            options.seedGiven = true;
            options.seed = uint32_t(number);
        } else if ((value = optionValue(argc, argv, i, "--start")) != nullptr) {
            if (!parseWholeNumber(value, 1, MAX_PLAYER_NUMBER, number)) {
                usageError("--start needs a number of players 1..127, not \"%s\"", value);
                return ParseOutcome::UsageError;
            }
            options.startPlayers = int32_t(number);
        } else if (arg[0] == '-') {
            usageError("unknown option %s", arg);
            return ParseOutcome::UsageError;
        } else if (options.address != nullptr) {
            usageError("one server address only; \"%s\" is one too many", arg);
            return ParseOutcome::UsageError;
        } else {
            // The addresses the client connects to, and starts the bot with.
            if (!isDottedAddress(arg)) {
                usageError("the server address must be a dotted IPv4 address such as 127.0.0.1, not \"%s\"", arg);
                return ParseOutcome::UsageError;
            }
            // Keeps a pointer into argv rather than a copy, so the options rely on argv staying
            // alive.
            options.address = arg;
        }
    }
    // Checked after the loop, since the address may come after the options.
    if (options.address == nullptr) {
        usageError("%s", "the server address is missing");
        return ParseOutcome::UsageError;
    }
    return ParseOutcome::Run;
}
