// kobalserv's system calls on Windows: Winsock, the console's control
// events as the stop request, the log written to a console as text.
//
// What differs from Linux:
// - The listener binds with SO_EXCLUSIVEADDRUSE, not SO_REUSEADDR: on
//   Windows SO_REUSEADDR would let a second program bind the same port and
//   take connections away from a running server. Microsoft documents that an
//   exclusive bind fails while connections accepted by an earlier exclusive
//   listener on the port are still active.
// - Keepalive: SIO_KEEPALIVE_VALS sets the idle time and the interval; the
//   number of probes is asked with TCP_KEEPCNT, which Windows 10 1703 and
//   later take; elsewhere (and under wine) the system's own count stands,
//   10 probes, so a vanished peer is found after 160 s instead of 90 s.
// - send never raises anything; there is no SIGPIPE to keep away.
// - Ctrl+C and Ctrl+Break arrive as console control events, on a thread the
//   system starts for them, which cannot interrupt the loop's wait; it wakes
//   the wait through a datagram to a loopback socket the wait watches.
//   Closing the console window, logging off and shutting down end the
//   process once the handler returns, so the handler returns only when the
//   process ends (main returns) or the system's own time limit is up.
#include "server/system/system.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <io.h>

// --- The process -------------------------------------------------------------------

bool startSystem() {
    WSADATA data{};
    int failure = WSAStartup(MAKEWORD(2, 2), &data);
    if (failure != 0) {
        // WSAStartup answers with the error; socketErrorText reads the last one.
        SetLastError(static_cast<DWORD>(failure));
        return false;
    }
    // The log goes out as Linux writes it: '\n' ends a line in a file or a
    // pipe too, and no byte is translated. (A process started without
    // standard handles has nothing to set.)
    const struct {
        DWORD handle;
        FILE* stream;
    } streams[] = {{STD_OUTPUT_HANDLE, stdout}, {STD_ERROR_HANDLE, stderr}};
    for (const auto& s : streams) {
        HANDLE handle = GetStdHandle(s.handle);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) _setmode(_fileno(s.stream), _O_BINARY);
    }
    return true;
}

namespace {

// The texts Linux gives the same conditions, so that a log line reads the
// same on both systems; any other code gets the system's own text.
struct ErrorText {
    int code;
    const char* text;
};
constexpr ErrorText ERROR_TEXTS[] = {
    {WSAEINTR, "Interrupted system call"},
    {WSAEBADF, "Bad file descriptor"},
    {WSAEACCES, "Permission denied"},
    {WSAEFAULT, "Bad address"},
    {WSAEINVAL, "Invalid argument"},
    {WSAEMFILE, "Too many open files"},
    {WSAEWOULDBLOCK, "Resource temporarily unavailable"},
    {WSAENOTSOCK, "Socket operation on non-socket"},
    {WSAEADDRINUSE, "Address already in use"},
    {WSAEADDRNOTAVAIL, "Cannot assign requested address"},
    {WSAENETDOWN, "Network is down"},
    {WSAENETUNREACH, "Network is unreachable"},
    {WSAENETRESET, "Network dropped connection on reset"},
    {WSAECONNABORTED, "Software caused connection abort"},
    {WSAECONNRESET, "Connection reset by peer"},
    {WSAENOBUFS, "No buffer space available"},
    {WSAENOTCONN, "Transport endpoint is not connected"},
    {WSAESHUTDOWN, "Cannot send after transport endpoint shutdown"},
    {WSAETIMEDOUT, "Connection timed out"},
    {WSAEHOSTUNREACH, "No route to host"},
    {WSASYSNOTREADY, "Network subsystem is unavailable"},
    {WSAVERNOTSUPPORTED, "Winsock 2.2 is not supported"},
    {WSANOTINITIALISED, "Winsock is not started"},
};

std::string wideToUtf8(const wchar_t* text, int length) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

}  // namespace

// The text of a Windows error code for the log: the Linux text of the same
// condition where the table has one, else the system's own.
static std::string errorCodeText(DWORD code, const ErrorText* table, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (static_cast<DWORD>(table[i].code) == code) return table[i].text;
    }
    // The system's text, in the user's language, as UTF-8 like the rest of
    // the log, without the full stop and line end it comes with.
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' ||
                          text[length - 1] == L' ' || text[length - 1] == L'.')) {
        --length;
    }
    std::string message = length > 0 ? wideToUtf8(text, static_cast<int>(length)) + " " : std::string();
    if (text != nullptr) LocalFree(text);
    return message + "(Windows error " + std::to_string(code) + ")";
}

std::string socketErrorText() {
    return errorCodeText(static_cast<DWORD>(WSAGetLastError()), ERROR_TEXTS,
                         sizeof ERROR_TEXTS / sizeof ERROR_TEXTS[0]);
}

// --- The listener --------------------------------------------------------------------

bool parseIPv4Address(const char* text, uint32_t& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text, &parsed) != 1) return false;
    address = ntohl(parsed.s_addr);
    return true;
}

// Not inherited by programs the process starts, and non-blocking.
static bool prepareSocket(SOCKET socket) {
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    u_long nonBlocking = 1;
    return ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
}

SocketHandle openStreamSocket() {
    SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return INVALID_SOCKET_HANDLE;
    if (!prepareSocket(socket)) {
        int error = WSAGetLastError();
        closesocket(socket);
        WSASetLastError(error);
        return INVALID_SOCKET_HANDLE;
    }
    return socket;
}

bool bindListener(SocketHandle listener, uint32_t address, uint16_t port) {
    BOOL exclusive = TRUE;
    if (setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0) {
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(address);
    return bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool startListening(SocketHandle listener, int backlog) { return listen(listener, backlog) == 0; }

uint16_t listenerPort(SocketHandle listener) {
    sockaddr_in local{};
    int size = sizeof local;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
    return ntohs(local.sin_port);
}

AcceptOutcome acceptConnection(SocketHandle listener, SocketHandle& connection, uint32_t& address,
                               uint16_t& port) {
    sockaddr_in peer{};
    int size = sizeof peer;
    SOCKET socket = accept(listener, reinterpret_cast<sockaddr*>(&peer), &size);
    if (socket == INVALID_SOCKET) {
        int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK || error == WSAEINTR) return AcceptOutcome::NoneWaiting;
        if (error == WSAEMFILE || error == WSAENOBUFS) return AcceptOutcome::OutOfResources;
        return AcceptOutcome::Lost;  // WSAECONNRESET and friends
    }
    // An accepted socket takes the listener's properties; stated anyway, as
    // accept4's flags do on Linux.
    if (!prepareSocket(socket)) {
        closesocket(socket);
        return AcceptOutcome::Lost;
    }
    connection = socket;
    address = ntohl(peer.sin_addr.s_addr);
    port = ntohs(peer.sin_port);
    return AcceptOutcome::Accepted;
}

// ws2ipdef.h's TCP_KEEPCNT (Windows 10 1703 and later), which mingw-w64's
// headers do not name.
constexpr int TCP_KEEPCNT_OPTION = 16;

void tuneConnection(SocketHandle connection, int sendBufferBytes) {
    tcp_keepalive keepalive{};
    keepalive.onoff = 1;
    keepalive.keepalivetime = KEEPALIVE_IDLE_S * 1000u;
    keepalive.keepaliveinterval = KEEPALIVE_INTERVAL_S * 1000u;
    DWORD returned = 0;
    WSAIoctl(connection, SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &returned, nullptr,
             nullptr);
    DWORD probes = KEEPALIVE_PROBES;
    setsockopt(connection, IPPROTO_TCP, TCP_KEEPCNT_OPTION, reinterpret_cast<const char*>(&probes),
               sizeof probes);
    BOOL noDelay = TRUE;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    setsockopt(connection, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBufferBytes),
               sizeof sendBufferBytes);
}

// --- Connections ----------------------------------------------------------------------

// send and recv take an int count.
static int chunk(size_t length) { return length > 0x40000000u ? 0x40000000 : static_cast<int>(length); }

TransferOutcome sendSome(SocketHandle connection, const uint8_t* bytes, size_t length, size_t& count) {
    for (;;) {
        int n = send(connection, reinterpret_cast<const char*>(bytes), chunk(length), 0);
        if (n > 0) {
            count = static_cast<size_t>(n);
            return TransferOutcome::Moved;
        }
        int error = n < 0 ? WSAGetLastError() : 0;
        if (error == WSAEINTR) continue;
        if (error == WSAEWOULDBLOCK) return TransferOutcome::WouldBlock;
        return TransferOutcome::Failed;
    }
}

TransferOutcome receiveSome(SocketHandle connection, uint8_t* buffer, size_t capacity, size_t& count) {
    int n = recv(connection, reinterpret_cast<char*>(buffer), chunk(capacity), 0);
    if (n > 0) {
        count = static_cast<size_t>(n);
        return TransferOutcome::Moved;
    }
    if (n == 0) return TransferOutcome::Closed;
    int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAEINTR) return TransferOutcome::WouldBlock;
    return TransferOutcome::Failed;
}

void closeSocket(SocketHandle socket) { closesocket(socket); }

// --- Stopping -------------------------------------------------------------------------

namespace {

std::atomic<bool> stopFlag{false};
// A UDP socket on a loopback port of the system's choice; the handler sends
// it one datagram, which makes it readable (the loop never reads it).
SOCKET wakeSocket = INVALID_SOCKET;
sockaddr_in wakeAddress{};

BOOL WINAPI onConsoleEvent(DWORD event) {
    stopFlag = true;
    if (wakeSocket != INVALID_SOCKET) {
        char byte = 0;
        sendto(wakeSocket, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&wakeAddress), sizeof wakeAddress);
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // The console is closing, or the user logs off, or the system shuts
    // down: the process ends as soon as this returns, so hold on while the
    // loop says goodbye; main's return ends the process and this thread.
    Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void watchStopRequests() {
    SOCKET socket = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof local;
    if (socket != INVALID_SOCKET && bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
        getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) == 0) {
        wakeAddress = local;
        wakeSocket = socket;
    } else if (socket != INVALID_SOCKET) {
        // Without it a stop still ends the loop, at its next pass (within a
        // second: the game clock wakes it that often).
        closesocket(socket);
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool stopRequested() { return stopFlag; }

SocketHandle stopWakeSocket() { return wakeSocket == INVALID_SOCKET ? INVALID_SOCKET_HANDLE : wakeSocket; }

// --- The log ---------------------------------------------------------------------------

void writeText(FILE* stream, const char* text, size_t length) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        // A console window shows UTF-16 text whatever its code page.
        fflush(stream);
        int size = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0);
        if (size > 0) {
            std::wstring wide(static_cast<size_t>(size), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), wide.data(), size);
            DWORD written = 0;
            WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        }
        return;
    }
    fwrite(text, 1, length, stream);
    fflush(stream);
}

tm localTime(time_t moment) {
    tm local{};
    if (localtime_s(&local, &moment) != 0) local = tm{};
    return local;
}

tm utcTime(time_t moment) {
    tm utc{};
    if (gmtime_s(&utc, &moment) != 0) utc = tm{};
    return utc;
}

// --- Files -------------------------------------------------------------------------------

namespace {

// The file errors a recording meets, in Linux's words.
constexpr ErrorText FILE_ERROR_TEXTS[] = {
    {ERROR_FILE_NOT_FOUND, "No such file or directory"},
    {ERROR_PATH_NOT_FOUND, "No such file or directory"},
    {ERROR_ACCESS_DENIED, "Permission denied"},
    {ERROR_WRITE_PROTECT, "Read-only file system"},
    {ERROR_DISK_FULL, "No space left on device"},
    {ERROR_HANDLE_DISK_FULL, "No space left on device"},
    {ERROR_FILE_EXISTS, "File exists"},
    {ERROR_ALREADY_EXISTS, "File exists"},
    {ERROR_DIRECTORY, "Not a directory"},
    {ERROR_SHARING_VIOLATION, "The file is in use by another program"},
};

}  // namespace

CreateOutcome createNewFile(const std::string& path, FileHandle& file) {
    // FILE_SHARE_DELETE: another server's --record-keep may remove it while
    // it is written, as on Linux.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? CreateOutcome::Exists
                                                                          : CreateOutcome::Failed;
    }
    file = reinterpret_cast<FileHandle>(handle);
    return CreateOutcome::Created;
}

bool writeFile(FileHandle file, const uint8_t* bytes, size_t length) {
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    while (length > 0) {
        DWORD chunk = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(handle, bytes, chunk, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        bytes += written;
        length -= written;
    }
    return true;
}

bool truncateFile(FileHandle file, uint64_t size) {
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

void closeFile(FileHandle file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

bool removeFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool listFiles(const std::string& folder, std::vector<std::string>& names) {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + "/*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        names.emplace_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return true;
}

std::string folderProblem(const std::string& folder) {
    // Windows ignores the read-only attribute of a folder; whether files
    // may be made in it shows only when one is.
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fileErrorText();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "not a directory";
    return {};
}

std::string fileErrorText() {
    return errorCodeText(GetLastError(), FILE_ERROR_TEXTS, sizeof FILE_ERROR_TEXTS / sizeof FILE_ERROR_TEXTS[0]);
}
