// Honest players under test: each sends numbered CellChanges, and every
// message any of them receives is checked as it arrives: the numbered moves
// of each other honest player complete and in order, and every message from
// a player number only between the PlayerJoined and PlayerLeft that
// announced it (nobody hears from a player it was not told of).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

struct HonestPlayers {
    std::vector<TestClient*> players;     // joined, in one running game
    size_t triples = 3;                   // cells per move: 3 carry the number, the rest fill up
    std::vector<int> sent;                // per player: moves sent
    std::vector<std::map<int, int>> next; // per receiver: sender number -> number of the move expected next
    std::vector<std::set<int>> known;     // per receiver: numbers announced and not gone
    std::vector<bool> closed;             // per receiver: the server closed it
    std::vector<std::string> faults;      // what went wrong, for the test's message

    // players must be joined (each knows every other one) and in a game.
    HonestPlayers(const std::vector<TestClient*>& joined, size_t cellsPerMove = 3);
    // A player the honest ones were told of before this record was made.
    void knownToAll(int number);
    // Each player sends count moves (one write per player).
    bool send(int count);
    // One player sends count moves in one write.
    bool sendFrom(size_t player, int count);
    // Reads whatever arrived at any player within waitMs and checks it.
    void pump(int waitMs);
    // Pumps until every player has every other's moves (timeoutMs at most).
    bool settle(int timeoutMs);
    bool received(size_t receiver, size_t sender) const;
};

// Every fault in one text, "" when there were none.
std::string faultsOf(const HonestPlayers& honest);
