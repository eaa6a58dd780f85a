// The whole life of the client process, on its one thread:
//
//   1. seed the random generator with the calendar time
//   2. nick dialog (no nick: exit -1, nothing written, nothing opened)
//   3. address dialog (nothing given: "127.0.0.1", remembered as defaulted)
//   4. settings file
//   5. connect to the server (a defaulted address that nobody answers starts
//      a local server and tries once more)
//   6. handshake: Nick, then Version
//   7. layout, window, fall timer, own board image
//   8. main loop
//   9. shutdown
//
// A start that cannot go on (no display, an address that is none, nobody
// answering, no local server, a failed handshake, no window) ends with one
// console line saying why and a non-zero exit status (start_sequence.h); only
// a closed nick dialog ends silently, with -1.
#include "startup/start_sequence.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/assert.h"
#include "core/client_state.h"
#include "core/random.h"
#include "engine/board.h"
#include "engine/fall.h"
#include "opponents/opponent_table.h"
#include "platform/console.h"
#include "platform/main_window.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "protocol/receive.h"
#include "protocol/send.h"
#include "startup/login_dialog.h"
#include "startup/settings.h"
#include "ui/layout.h"
#include "ui/window_proc.h"

namespace {

// Bytes collected in one polling pass at most (64 reads of RECEIVE_CHUNK).
constexpr size_t RECEIVE_PASS_LIMIT = 64 * size_t(RECEIVE_CHUNK);

// Copies the dialog's nick into nickName, cut to 15 bytes.
void takeNick(const char* nick) {
    ClientState& s = clientState();
    size_t length = std::strlen(nick);
    if (length > sizeof s.nickName - 1) length = sizeof s.nickName - 1;
    std::memset(s.nickName, 0, sizeof s.nickName);
    std::memcpy(s.nickName, nick, length);
    s.nickLength = int32_t(length);
}

}  // namespace

// Connection

ProgramStart startLocalServer() {
    consolePrintf("Versuche, einen kobal-Server auf localhost zu starten.\n");
    ProgramStart started = startDetached(SERVER_PROGRAM, "-once", SERVER_LOG_FILE_NAME);
    if (started == ProgramStart::Started) sleepMs(LOCAL_SERVER_WAIT_MS);
    return started;
}

StartOutcome connectToServer(uint16_t port) {
    ClientState& s = clientState();
    PLUMO_ASSERT(s.serverAddress != nullptr);
    if (!isDottedAddress(s.serverAddress)) return StartOutcome::NotAnAddress;
    s.sock = socketOpen();
    if (s.sock == INVALID_SOCKET_HANDLE) return StartOutcome::NoSocket;
    if (socketConnect(s.sock, s.serverAddress, port)) return StartOutcome::Connected;
    if (!s.addressDefaulted) return StartOutcome::NoAnswer;

    switch (startLocalServer()) {
    case ProgramStart::Started:
        break;
    case ProgramStart::NotFound:
        return StartOutcome::ServerNotFound;
    case ProgramStart::LogNotWritable:
        return StartOutcome::ServerLogNotWritable;
    case ProgramStart::Failed:
        return StartOutcome::ServerNotStarted;
    }
    // POSIX leaves a socket in an undefined state after a failed connect: the second
    // attempt gets a new one.
    socketClose(s.sock);
    s.sock = socketOpen();
    if (s.sock == INVALID_SOCKET_HANDLE) return StartOutcome::NoSocket;
    return socketConnect(s.sock, s.serverAddress, port) ? StartOutcome::Connected : StartOutcome::ServerSilent;
}

bool sendHandshake() {
    sendNick();  // the server answers a missing nick itself; only the Version counts
    return sendVersion();
}

// The lines are Windows-1252 bytes, as every console line.
int reportStartFailure(StartOutcome outcome, uint16_t port) {
    ClientState& s = clientState();
    PLUMO_ASSERT(outcome != StartOutcome::Connected);  // nothing failed, nothing to report
    PLUMO_ASSERT(s.serverAddress != nullptr);
    const char* address = s.serverAddress;
    unsigned int shownPort = port;
    switch (outcome) {
    case StartOutcome::Connected:
        break;
    case StartOutcome::NotAnAddress:
        consolePrintf("Keine Verbindung zu \"%s\": das ist keine IPv4-Adresse wie 10.0.0.5 "
                      "(leer lassen f\xFCr einen Server auf diesem Rechner).\n",
                      address);
        return EXIT_STATUS_NOT_AN_ADDRESS;
    case StartOutcome::NoSocket:
        consolePrintf("Keine Verbindung zu %s:%u: das System gibt keinen Socket her.\n", address, shownPort);
        return EXIT_STATUS_NO_CONNECTION;
    case StartOutcome::NoAnswer:
        consolePrintf("Keine Verbindung zu %s:%u: niemand antwortet.\n", address, shownPort);
        return EXIT_STATUS_NO_CONNECTION;
    case StartOutcome::ServerNotFound:
        consolePrintf("Keine Verbindung zu %s:%u: niemand antwortet, und %s ist weder neben plumo "
                      "noch im PATH zu finden.\n",
                      address, shownPort, SERVER_PROGRAM);
        return EXIT_STATUS_NO_CONNECTION;
    case StartOutcome::ServerLogNotWritable:
        consolePrintf("Keine Verbindung zu %s:%u: niemand antwortet, und %s wurde nicht gestartet, "
                      "weil %s nicht geschrieben werden kann.\n",
                      address, shownPort, SERVER_PROGRAM, SERVER_LOG_FILE_NAME);
        return EXIT_STATUS_NO_CONNECTION;
    case StartOutcome::ServerNotStarted:
        consolePrintf("Keine Verbindung zu %s:%u: niemand antwortet, und %s l\xE4sst sich nicht starten.\n",
                      address, shownPort, SERVER_PROGRAM);
        return EXIT_STATUS_NO_CONNECTION;
    case StartOutcome::ServerSilent:
        consolePrintf("Keine Verbindung zu %s:%u: der gestartete %s antwortet nicht (siehe %s).\n", address,
                      shownPort, SERVER_PROGRAM, SERVER_LOG_FILE_NAME);
        return EXIT_STATUS_NO_CONNECTION;
    case StartOutcome::HandshakeFailed:
        consolePrintf("Keine Verbindung zu %s:%u: die Anmeldung beim Server ist gescheitert.\n", address,
                      shownPort);
        return EXIT_STATUS_NO_CONNECTION;
    case StartOutcome::NoWindow:
        consolePrintf("Das Spielfenster kann nicht ge\xF6" "ffnet werden.\n");
        return EXIT_STATUS_NO_DISPLAY;
    }
    return EXIT_STATUS_OK;
}

// Window

bool setUpWindow() {
    ClientState& s = clientState();
    computeLayout();
    if (!platformInit()) {
        s.running = false;  // no display: nothing to show, straight to the shutdown
        return false;
    }
    // The class name WINDOW_CLASS_NAME has no counterpart here: the window
    // gets its procedure and background directly.
    s.mainWindow = createWindow(WINDOW_TITLE, windowWidthFor(0), windowHeight(), windowProc);
    if (s.mainWindow == nullptr) {
        s.running = false;
        return false;
    }
    setWindowBackground(s.mainWindow, BACKGROUND_COLOR);

    if (!setTimer(s.mainWindow, FALL_TIMER_ID, fallDelayMs(s.speedLevel))) s.running = false;

    // The own board image: grey with a black outline one pixel wide.
    s.ownBoardDc = createSurface(BOARD_IMAGE_WIDTH, BOARD_IMAGE_HEIGHT);
    if (s.ownBoardDc != nullptr) paintEmptyBoardImage(*s.ownBoardDc);
    invalidateRect(s.mainWindow, nullptr);
    return s.running;
}

// Loop

bool receivePass(ReceiveBuffer& received, MessageHandler handleMessage) {
    ClientState& s = clientState();
    if (socketPoll(s.sock) <= 0) return true;
    // Everything that is ready, up to a bound, so that a server that never
    // pauses can neither starve the window nor grow the buffer without end;
    // the rest waits in the socket for the next pass.
    uint8_t chunk[RECEIVE_CHUNK];
    bool open = true;
    do {
        int count = socketReceive(s.sock, chunk, RECEIVE_CHUNK);
        if (count <= 0) {  // closed by the server, or an error
            open = false;
            break;
        }
        appendReceived(received, chunk, count);
    } while (received.bytes.size() < RECEIVE_PASS_LIMIT && socketPoll(s.sock) > 0);
    handleCompleteFrames(received, handleMessage);
    return open;
}

void runMainLoop(MessageHandler handleMessage) {
    ClientState& s = clientState();
    ReceiveBuffer received;  // also holds a frame that has not fully arrived
    uint32_t lastEventCode = 0;

    while (s.running && lastEventCode != WM_QUIT) {
        WindowEvent event{};
        if (peekEvent(event)) {
            lastEventCode = event.code;
            if (event.code != WM_QUIT) dispatchEvent(event);  // WM_QUIT has no window
            continue;
        }

        if (!receivePass(received, handleMessage)) {
            s.running = false;
            continue;
        }

        // Until there is input, bytes on the socket or a timer due.
        waitForActivity(s.sock, WAIT_UNBOUNDED);
    }
}

// Shutdown

void shutDown() {
    ClientState& s = clientState();
    killMainWindowTimer(FALL_TIMER_ID);
    destroySurface(s.ownBoardDc);
    s.ownBoardDc = nullptr;
    socketClose(s.sock);
    s.sock = INVALID_SOCKET_HANDLE;
    std::free(s.serverAddress);
    s.serverAddress = nullptr;
    releaseOpponents();

    // A window still open (the server ended the connection) goes with the process.
    closeMainWindow();
    s.running = false;
}

int runConnected(uint16_t port, MessageHandler handleMessage) {
    ClientState& s = clientState();
    StartOutcome outcome = connectToServer(port);
    if (outcome == StartOutcome::Connected && !sendHandshake()) outcome = StartOutcome::HandshakeFailed;
    if (outcome == StartOutcome::Connected) {
        s.running = true;
        if (setUpWindow()) {
            runMainLoop(handleMessage);
        } else {
            outcome = StartOutcome::NoWindow;
        }
    }
    // The line names the address, which the shutdown frees.
    int status = outcome == StartOutcome::Connected ? EXIT_STATUS_OK : reportStartFailure(outcome, port);
    shutDown();
    return status;
}

int runClient(MessageHandler handleMessage) {
    ClientState& s = clientState();
    seedRandom(uint32_t(std::time(nullptr)));

    // Without a display that shows something the dialogs would wait unseen
    // for ever: say so and stop.
    if (!loginDialogsCanShow()) {
        platformShutdown();
        return EXIT_STATUS_NO_DISPLAY;
    }
    char* nick = runLoginDialog(LoginDialogKind::Nick);
    if (nick == nullptr || nick[0] == '\0') {
        std::free(nick);
        platformShutdown();  // the dialog's window and the display go with it
        return EXIT_STATUS_NO_NICK;
    }
    takeNick(nick);
    std::free(nick);

    char* address = runLoginDialog(LoginDialogKind::ServerAddress);
    if (address == nullptr || address[0] == '\0') {
        std::free(address);
        s.serverAddress = strdup(DEFAULT_SERVER_ADDRESS);
        s.addressDefaulted = true;
    } else {
        s.serverAddress = address;
        s.addressDefaulted = false;
    }
    saveSettings();

    int status = runConnected(SERVER_PORT, handleMessage);
    platformShutdown();
    return status;
}
