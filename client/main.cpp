#include <csignal>

#include "dispatch/incoming.h"
#include "startup/start_sequence.h"

int main() {
    // The console log may be a pipe that its reader closed (plumo | head): a
    // failed write must not end the game. Sockets never raise the signal
    // anyway. Windows has no such signal: the write just fails there.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return runClient(handleMessage);
}
