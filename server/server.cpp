// The one Server record of the process and the queries over it.
#include "server/server.h"

#include <ctime>

Server& server() {
    static Server instance;
    return instance;
}

uint64_t nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

int joinedCount() {
    int count = 0;
    forEachConnection(server(), [&count](const Connection& c) { count += c.joined ? 1 : 0; });
    return count;
}
