// kobalserv's system calls on Linux: POSIX sockets, SIGINT and SIGTERM as
// the stop request, the log written to the descriptors as it is.
#include "server/system/system.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// --- The process -------------------------------------------------------------------

bool startSystem() {
    // send passes MSG_NOSIGNAL; this also covers any write that does not.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

// Reads errno, so it must be called right after the failing socket call, before another call (a
// log write) can change errno.
std::string socketErrorText() { return strerror(errno); }

// --- The listener --------------------------------------------------------------------

bool parseIPv4Address(const char* text, uint32_t& address) {
    in_addr parsed{};
    // inet_pton with AF_INET takes only a dotted quad of four decimal parts, so text such as
    // "localhost" or "1.2.3" fails and address is left as it was.
    if (inet_pton(AF_INET, text, &parsed) != 1) return false;
    address = ntohl(parsed.s_addr);
    return true;
}

// Non-blocking and close-on-exec are set in the same call that makes the socket; on failure this
// is socket's -1.
SocketHandle openStreamSocket() { return socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

bool bindListener(SocketHandle listener, uint32_t address, uint16_t port) {
    // Linux's SO_REUSEADDR lets a restarted server bind while connections of
    // the last one sit in TIME_WAIT, and still refuses a second listener on
    // the port.
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(address);
    // On failure errno stays set for socketErrorText.
    return bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

bool startListening(SocketHandle listener, int backlog) { return listen(listener, backlog) == 0; }

uint16_t listenerPort(SocketHandle listener) {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    // After bindListener asked for port 0, this reads back the port the kernel chose; 0 when the
    // lookup fails.
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
    return ntohs(local.sin_port);
}

AcceptOutcome acceptConnection(SocketHandle listener, SocketHandle& connection, uint32_t& address,
                               uint16_t& port) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    // The accepted socket gets the same non-blocking and close-on-exec flags as the listener, in
    // one call.
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        // EINTR counts as nothing waiting: the next pass simply tries again.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return AcceptOutcome::NoneWaiting;
        // Out of descriptors or kernel memory: the waiting connection stays in the backlog, unlike
        // Lost, where only that one peer is gone.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            return AcceptOutcome::OutOfResources;
        }
        return AcceptOutcome::Lost;  // ECONNABORTED and friends
    }
    connection = fd;
    // Host byte order, as parseIPv4Address gives.
    address = ntohl(peer.sin_addr.s_addr);
    port = ntohs(peer.sin_port);
    return AcceptOutcome::Accepted;
}

void tuneConnection(SocketHandle connection, int sendBufferBytes) {
    // Keepalive probes make a peer that vanished without closing fail its socket after about idle
    // + interval × probes seconds; TCP_NODELAY sends small frames at once instead of holding them
    // back (Nagle).
    int one = 1, idle = KEEPALIVE_IDLE_S, interval = KEEPALIVE_INTERVAL_S, count = KEEPALIVE_PROBES;
    setsockopt(connection, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    setsockopt(connection, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(connection, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(connection, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Linux doubles the size asked for.
    setsockopt(connection, SOL_SOCKET, SO_SNDBUF, &sendBufferBytes, sizeof sendBufferBytes);
}

// --- Connections ----------------------------------------------------------------------

TransferOutcome sendSome(SocketHandle connection, const uint8_t* bytes, size_t length, size_t& count) {
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE; count may be
        // less than length, and the rest stays with the caller.
        ssize_t n = send(connection, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            count = static_cast<size_t>(n);
            return TransferOutcome::Moved;
        }
        // Nothing was sent, so retrying at once is harmless.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return TransferOutcome::WouldBlock;
        // A result of 0, which a call with length 0 also gives, counts as Failed like every other
        // error.
        return TransferOutcome::Failed;
    }
}

TransferOutcome receiveSome(SocketHandle connection, uint8_t* buffer, size_t capacity, size_t& count) {
    ssize_t n = recv(connection, buffer, capacity, MSG_DONTWAIT);
    if (n > 0) {
        count = static_cast<size_t>(n);
        return TransferOutcome::Moved;
    }
    // Zero bytes means the peer shut its side down in order; a capacity of 0 also lands here.
    if (n == 0) return TransferOutcome::Closed;
    // Interrupted: the next pass reads again.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return TransferOutcome::WouldBlock;
    return TransferOutcome::Failed;
}

void closeSocket(SocketHandle socket) { close(socket); }

// --- Stopping -------------------------------------------------------------------------

static volatile sig_atomic_t stopSignal = 0;
// The handler only sets the flag that stopRequested reads; writing a volatile sig_atomic_t is what
// the C standard allows a signal handler.
static void onStopSignal(int) { stopSignal = 1; }

void watchStopRequests() {
    // No SA_RESTART: the signal also ends the wait the loop sleeps in.
    struct sigaction action{};
    action.sa_handler = onStopSignal;
    // No other signals are blocked while it runs. With sa_flags 0 the handler stays installed, so
    // a second signal just sets the flag again.
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() { return stopSignal != 0; }

// Linux needs no wake socket, since the signal itself interrupts the wait; the invalid handle
// means there is nothing to watch.
SocketHandle stopWakeSocket() { return INVALID_SOCKET_HANDLE; }

// --- The log ---------------------------------------------------------------------------

void writeText(FILE* stream, const char* text, size_t length) {
    fwrite(text, 1, length, stream);
    // The flush makes each log line appear at once even when stdout is a pipe or file, where it
    // would otherwise be fully buffered.
    fflush(stream);
}

tm localTime(time_t moment) {
    tm local{};
    // On failure the fields are zeroed rather than left half-filled.
    if (localtime_r(&moment, &local) == nullptr) local = tm{};
    return local;
}

tm utcTime(time_t moment) {
    tm utc{};
    if (gmtime_r(&moment, &utc) == nullptr) utc = tm{};
    return utc;
}

// --- Files -------------------------------------------------------------------------------

CreateOutcome createNewFile(const std::string& path, FileHandle& file) {
    // O_EXCL makes the open fail with EEXIST when the name already exists, which is what
    // startRecording's name loop steps on from; 0644 is further reduced by the umask.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? CreateOutcome::Exists : CreateOutcome::Failed;
    file = fd;
    return CreateOutcome::Created;
}

bool writeFile(FileHandle file, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(static_cast<int>(file), bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            // Nothing taken and no error: the disk has no room for more.
            errno = ENOSPC;
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool truncateFile(FileHandle file, uint64_t size) {
    // abandonFile uses this to cut a half-written record back to the last whole one.
    return ftruncate(static_cast<int>(file), static_cast<off_t>(size)) == 0;
}

void closeFile(FileHandle file) { close(static_cast<int>(file)); }

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool listFiles(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    // Names are appended, in directory order and unsorted, to whatever names already holds.
    while (dirent* entry = readdir(dir)) {
        if (entry->d_type == DT_DIR) continue;
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

std::string folderProblem(const std::string& folder) {
    struct stat info{};
    if (stat(folder.c_str(), &info) != 0) return strerror(errno);
    if (!S_ISDIR(info.st_mode)) return "not a directory";
    // Creating a file in a folder needs both write and search permission on it; access checks them
    // with the real user id.
    if (access(folder.c_str(), W_OK | X_OK) != 0) return strerror(errno);
    return {};
}

// Like socketErrorText, this must come straight after the failing file call.
std::string fileErrorText() { return strerror(errno); }
