/*
 * Drives honest clients through a running game and checks everything they hear. sendFrom packs
 * count numbered CellChanges frames into one write and advances that player's sent count. pump
 * polls the open clients, drains each readable socket into its received buffer, then splits off
 * whole frames and checks each against the receiver's known set and its next expected move number
 * per sender, appending any mismatch to faults. settle alternates received() checks with 20 ms
 * pumps until done or past its deadline, and faultsOf turns faults into a capped text.
 */
#include "traffic.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>

namespace {

// A numbered move: the number's three decimal digits in the columns of the
// first three cells, filler cells after them.
Bytes move(int number, size_t triples) {
    Bytes cells;
    for (size_t i = 0; i < triples; ++i) {
        // Number 427 gives 4, 2 and 7 in the columns of cells 0, 1 and 2; every later cell has
        // column 0, and the row is i % 20.
        int digit = i < 3 ? number / (i == 0 ? 100 : i == 1 ? 10 : 1) % 10 : 0;
        cells.insert(cells.end(), {static_cast<uint8_t>(digit), static_cast<uint8_t>(i % 20), 1});
    }
    return cells;
}

int moveNumber(const Bytes& cells) {
    // Reads the column byte of each of the first three cells; -1 matches no expected number, since
    // those run 0 to 999.
    if (cells.size() < 9) return -1;
    return cells[0] * 100 + cells[3] * 10 + cells[6];
}

}  // namespace

HonestPlayers::HonestPlayers(const std::vector<TestClient*>& joined, size_t cellsPerMove)
    : players(joined), triples(cellsPerMove), sent(joined.size(), 0), next(joined.size()),
      known(joined.size()), closed(joined.size(), false) {
    for (size_t r = 0; r < players.size(); ++r) {
        for (TestClient* p : players) {
            // A receiver knows every other player but not itself, while next gets an entry,
            // starting at 0, for every player including itself.
            if (p != players[r]) known[r].insert(p->number);
            next[r][p->number] = 0;
        }
    }
}

void HonestPlayers::knownToAll(int number) {
    for (std::set<int>& numbers : known) numbers.insert(number);
}

bool HonestPlayers::send(int count) {
    for (size_t i = 0; i < players.size(); ++i) {
        if (!sendFrom(i, count)) return false;
    }
    return true;
}

bool HonestPlayers::sendFrom(size_t player, int count) {
    // A closed player sends nothing and counts as success, so send goes on to the others.
    if (closed[player]) return true;
    Bytes bytes;
    for (int k = 0; k < count; ++k) {
        // Only three digits fit, so numbers wrap after 999; the check in pump wraps the same way.
        Bytes f = frame(MSG_CELL_CHANGES, move(sent[player] % 1000, triples));
        bytes.insert(bytes.end(), f.begin(), f.end());
        ++sent[player];
    }
    return sendRaw(*players[player], bytes);
}

void HonestPlayers::pump(int waitMs) {
    std::vector<pollfd> fds;
    // poll skips a negative descriptor, so a closed player never reports revents.
    for (size_t i = 0; i < players.size(); ++i) fds.push_back({closed[i] ? -1 : players[i]->fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), waitMs) <= 0) return;
    for (size_t r = 0; r < players.size(); ++r) {
        if (!(fds[r].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        TestClient& client = *players[r];
        uint8_t chunk[65536];
        for (;;) {
            // Drains without blocking until EAGAIN; a zero read or a hard error marks the receiver
            // closed.
            ssize_t n = recv(client.fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                client.received.insert(client.received.end(), chunk, chunk + n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                closed[r] = true;
                faults.push_back("the server closed honest player " + std::to_string(client.number));
            }
            break;
        }
        size_t at = 0;
        // Byte 3 of the 4-byte header is the length of sender, opcode and payload; a partial frame
        // stays in the buffer for the next pump.
        while (client.received.size() - at >= 4 && client.received.size() - at >= 4u + client.received[at + 3]) {
            size_t length = client.received[at + 3];
            // Too short to hold sender and opcode: it is skipped whole.
            if (length < 2) {
                faults.push_back("a message shorter than 2 bytes");
                at += 4 + length;
                continue;
            }
            int sender = static_cast<int8_t>(client.received[at + 4]);
            uint8_t opcode = client.received[at + 5];
            Bytes payload(client.received.begin() + static_cast<long>(at) + 6,
                          client.received.begin() + static_cast<long>(at + 4 + length));
            at += 4 + length;
            std::string where = "player " + std::to_string(client.number) + " from " + std::to_string(sender) +
                                " (" + messageName(opcode) + ")";
            // Handled before the announced-sender check, so the announcement itself is never
            // flagged.
            if (opcode == MSG_PLAYER_JOINED) {
                if (!known[r].insert(sender).second) faults.push_back("joined twice: " + where);
                continue;
            }
            // Sender 0 and the receiver's own number need no announcement.
            if (sender != 0 && sender != client.number && !known[r].count(sender)) {
                faults.push_back("from a player never announced: " + where);
            }
            if (opcode == MSG_PLAYER_LEFT) {
                known[r].erase(sender);
                continue;
            }
            auto expected = next[r].find(sender);
            if (opcode != MSG_CELL_CHANGES || expected == next[r].end()) continue;  // not an honest move
            int number = moveNumber(payload);
            if (number != expected->second % 1000) {
                faults.push_back("move " + std::to_string(number) + " instead of " +
                                 std::to_string(expected->second % 1000) + ": " + where);
            }
            // Advances on every honest move, right or wrong, so after one dropped move each later
            // move is reported too.
            expected->second += 1;
        }
        client.received.erase(client.received.begin(), client.received.begin() + static_cast<long>(at));
    }
}

bool HonestPlayers::received(size_t receiver, size_t sender) const {
    return next[receiver].at(players[sender]->number) >= sent[sender];
}

bool HonestPlayers::settle(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        bool all = true;
        for (size_t r = 0; r < players.size(); ++r) {
            for (size_t s = 0; s < players.size(); ++s) {
                // Closed receivers are not waited for.
                if (r != s && !closed[r] && !received(r, s)) all = false;
            }
        }
        if (all) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pump(20);
    }
}

std::string faultsOf(const HonestPlayers& honest) {
    std::string text;
    // At most 20 faults in full, then a count of the rest.
    for (size_t i = 0; i < honest.faults.size() && i < 20; ++i) text += honest.faults[i] + "\n";
    if (honest.faults.size() > 20) text += "... and " + std::to_string(honest.faults.size() - 20) + " more\n";
    return text;
}
