// kobalserv: the game server. One thread, one loop, plain records.
//
// Files:
//   server.h/.cpp       the records below, the one Server, the clock
//   main.cpp            command line, start and end of the process
//   loop.h/.cpp         the sockets: listener, accept, the loop, recv, send and close, stopping
//   wait/               the loop's wait on its sockets (epoll; poll, or WSAPoll on Windows)
//   system/             the system calls behind them: POSIX or Winsock sockets, the stop
//                       request (signals, console events), the log's output
//   admission.h/.cpp    who may connect: per-address connection rate, pending
//                       limit, refusals summed up in the log
//   connections.h/.cpp  a connection without its socket: slot, received bytes to
//                       frames to the rules, output queue, closing
//   output.h            what the rules may ask of the connections: queue a message, drop one
//   token_bucket.h      the rate budgets of addresses (new connections) and connections (messages)
//   game.h/.cpp         what each message does: join, relay, requests, attacks, winner
//   recorder.h/.cpp     --record: each game's messages to a file (recording/'s format)
//   log.h/.cpp          timestamped log lines on stdout
//
// The connections call the rules only through game.h; the rules reach the
// network only through output.h, which connections.cpp implements. Only
// loop.cpp touches sockets, so received bytes can be fed to a connection
// without one (connections.h), as a fuzzer does.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/constants.h"
#include "core/types.h"
#include "server/output.h"
#include "server/recorder.h"
#include "server/token_bucket.h"
#include "wire/wire.h"

// --- Limits ----------------------------------------------------------------
// (MAX_PLAYER_NUMBER, 127, and MAX_NICK_LENGTH, 15, are the wire's: wire/wire.h.)
constexpr int MAX_PENDING_PER_ADDRESS = 16;       // connections without Nick/Version, per peer IPv4
constexpr int PENDING_GRACE_MS = 1000;            // a connection beyond that limit must say hello within this
constexpr double CONNECT_RATE = 2.0;              // new connections per second one IPv4 address may sustain
constexpr double CONNECT_BURST = 64.0;            // new connections one IPv4 address may open at once
constexpr int REFUSAL_REPORT_MS = 10000;          // refusals of one address are counted, then logged as one line
constexpr int LISTEN_BACKLOG = 64;                // kernel queue of not yet accepted connections
constexpr int ACCEPTS_PER_PASS = 64;              // accept calls per loop pass
constexpr int ACCEPT_PAUSE_MS = 200;              // rest of the listener when out of descriptors
constexpr size_t INPUT_CAPACITY = 8192;           // bytes buffered per connection before framing
constexpr size_t DEFAULT_QUEUE_LIMIT_KIB = 256;   // queued output per connection before it is dropped
constexpr int SOCKET_SEND_BUFFER = 32 * 1024;    // asked of the kernel per connection (it doubles it)
constexpr double MESSAGE_RATE = 500.0;            // messages per second a connection may sustain
constexpr double MESSAGE_BURST = 1000.0;          // messages it may send at once
constexpr int MAX_BAD_MESSAGES = 16;              // malformed messages before a connection is dropped
constexpr int DEFAULT_HANDSHAKE_TIMEOUT_S = 10;   // Nick or Version must arrive within this
constexpr int DEFAULT_IDLE_TIMEOUT_S = 60;        // -once: end when nobody joined within this
constexpr int DEFAULT_LEVEL = 5;                  // the client's own starting level
constexpr int DEFAULT_SPEED_STEP_S = 30;          // speed mode: play time per level step

// --- Options of the command line (process lifetime) -------------------------
struct ServerOptions {
    bool once = false;                 // end after the last player left
    uint16_t port = SERVER_PORT;       // 0: an ephemeral port
    std::string bindAddress = "0.0.0.0";
    bool verbose = false;              // one log line per frame in and out
    int idleTimeoutSeconds = DEFAULT_IDLE_TIMEOUT_S;
    int handshakeTimeoutSeconds = DEFAULT_HANDSHAKE_TIMEOUT_S;
    size_t queueLimitBytes = DEFAULT_QUEUE_LIMIT_KIB * 1024;
    int speedStepSeconds = DEFAULT_SPEED_STEP_S;
    std::string recordDir;             // --record: a recording per game in this folder; empty: none
    int recordKeep = DEFAULT_RECORD_KEEP;  // recordings left in recordDir; 0: all
};

// --- One connection (lives from accept to close) ----------------------------

// A connection is "pending" from accept until its first valid Nick or Version;
// only then is it announced to the others and takes part in games.
struct Connection {
    bool used = false;             // slot holds a live connection
    SocketHandle socket = INVALID_SOCKET_HANDLE;  // none for a connection fed by other means (a fuzzer)
    int number = 0;                // player number 1..127, the slot index
    uint32_t peerAddress = 0;      // IPv4, host byte order
    std::string peerText;          // "a.b.c.d:port" for the log
    uint64_t connectedAtMs = 0;    // monotonic
    uint64_t helloDeadlineMs = 0;  // closed when still pending then (handshake timeout or grace)
    bool beyondPendingLimit = false; // accepted with MAX_PENDING_PER_ADDRESS others pending from its address
    bool joined = false;           // announced to the others
    uint64_t joinOrder = 0;        // increasing over the process; host = smallest
    bool hasNick = false;
    std::string nick;              // Windows-1252 bytes, 1..15
    bool versionReceived = false;
    int gamesWon = 0;

    // Game membership (one game at a time)
    bool inGame = false;           // received the NewGame of the current or a past game and not lost it
    int clearsOwed = 0;            // NewGames sent whose BoardCleared has not arrived yet
    Board board{};                 // the board as the others mirror it, for newcomers

    // Buffers
    std::vector<uint8_t> input;    // received bytes not yet framed
    std::vector<uint8_t> output;   // frames not yet written
    size_t outputHead = 0;         // first unwritten byte of output

    TokenBucket messages{MESSAGE_RATE, MESSAGE_BURST};  // input rate

    int badMessages = 0;           // malformed messages so far (MAX_BAD_MESSAGES)
    bool closing = false;          // to be closed at the end of the pass
    std::string closeReason;
    CloseCause closeCause = CloseCause::Left;
};

// --- The shared game (process lifetime) ------------------------------------
struct GameState {
    bool running = false;          // a game was started and has no result yet
    int startedWith = 0;           // players in it at its start
    bool paused = false;
    int pausedBy = 0;              // number of the player who paused
    int level = DEFAULT_LEVEL;     // 1..9, as the clients run it
    int chosenLevel = DEFAULT_LEVEL; // the last level a player asked for
    uint8_t mode = 0;              // the Mode byte 0..MAX_MODE (decodeMode)
    uint64_t speedPlayedMs = 0;    // speed mode: unpaused play time of this game
    uint64_t speedTickAtMs = 0;    // when speedPlayedMs was last brought up to date
};

// --- One source address (lives while it has connections to win back or
// refusals to report; forgotten after that) ----------------------------------
struct AddressRecord {
    TokenBucket connections{CONNECT_RATE, CONNECT_BURST};  // new connections it may open
    uint64_t windowStartMs = 0;    // start of the current refusal window; 0: none open
    int refusedInWindow = 0;       // refusals in it after its first, not logged yet
    std::string lastReason;        // why the last of them was refused
};

// --- The server (process lifetime) -----------------------------------------
static_assert(MAX_PLAYER_NUMBER < 128, "Server::usedSlots holds one bit per player number");
struct Server {
    ServerOptions options;
    SocketHandle listenSocket = INVALID_SOCKET_HANDLE;
    uint16_t boundPort = 0;
    Connection slots[MAX_PLAYER_NUMBER + 1];   // index = player number; 0 unused
    uint64_t usedSlots[2] = {0, 0};  // bit n set while slots[n].used (connections.cpp keeps it)
    int lastNumber = 0;            // numbers are handed out round-robin after this
    uint64_t nextJoinOrder = 1;
    bool everJoined = false;       // -once: a player has joined at some time
    uint64_t startedAtMs = 0;
    GameState game;
    GameRecorder recorder;         // the running game's recording (--record)
    bool stopRequested = false;
    uint64_t acceptPausedUntilMs = 0;  // out of descriptors: listener rests until then
    std::unordered_map<uint32_t, AddressRecord> addresses;  // by IPv4 address, host byte order
    uint64_t addressesDueMs = 0;   // next look at the address records (reports, forgetting)
};

// The one server of the process.
Server& server();
// Monotonic milliseconds: the clock of every *Ms field above.
uint64_t nowMs();
// Connections that have joined, counted until they are closed (one marked
// for closing still counts).
int joinedCount();
// A connection that has joined and is not marked for closing: a player whom
// game traffic reaches.
inline bool isPlayer(const Connection& c) { return c.used && !c.closing && c.joined; }
// Calls visit(Connection&) for every used slot (closing ones included), by
// player number. The loop walks the connections several times a pass; this
// visits the live ones only, not all 127 slots. A slot taken or freed by
// visit may or may not be visited in the same walk.
template <typename Visit>
void forEachConnection(Server& s, Visit visit) {
    for (int word = 0; word < 2; ++word) {
        for (uint64_t bits = s.usedSlots[word]; bits != 0; bits &= bits - 1) {
            Connection& c = s.slots[word * 64 + std::countr_zero(bits)];
            if (c.used) visit(c);
        }
    }
}
// Calls visit(Connection&) for every player (isPlayer), by player number.
template <typename Visit>
void forEachPlayer(Server& s, Visit visit) {
    forEachConnection(s, [&visit](Connection& c) {
        if (isPlayer(c)) visit(c);
    });
}
