// Breadth-first search over the positions of one piece, and the ranking of
// its resting places.
#include "bot/planner.h"

#include <algorithm>
#include <cstring>

#include "core/assert.h"
#include "engine/board.h"
#include "engine/piece.h"

namespace {

// --- Positions ------------------------------------------------------------------------
// Every position a piece can take on the board lies in this box: a cell's dx
// is 1..4 and dy 0..4, and a piece only ever moves down from y = -2.
constexpr int32_t X_MIN = -4;
constexpr int32_t X_SPAN = 14;  // -4 .. 9
constexpr int32_t Y_MIN = -2;
constexpr int32_t Y_SPAN = 22;  // -2 .. 19
constexpr int32_t STATE_COUNT = X_SPAN * Y_SPAN * SHAPE_ROTATIONS;

int32_t stateIndex(const PieceState& piece) {
    PLUMO_ASSERT(piece.x >= X_MIN && piece.x < X_MIN + X_SPAN && piece.y >= Y_MIN && piece.y < Y_MIN + Y_SPAN);
    return (piece.rotation * Y_SPAN + (piece.y - Y_MIN)) * X_SPAN + (piece.x - X_MIN);
}

PieceState stateAt(int32_t type, int32_t index) {
    return PieceState{type, index % X_SPAN + X_MIN, (index / X_SPAN) % Y_SPAN + Y_MIN, index / (X_SPAN * Y_SPAN)};
}

// The cells of a position as one number: the four board indexes, sorted.
uint32_t cellKey(const PieceState& piece) {
    int32_t cells[SHAPE_CELLS];
    int32_t i = 0;
    for (const ShapeOffset& offset : SHAPE_TABLE[piece.type][piece.rotation]) {
        cells[i++] = (piece.x + offset.dx) * BOARD_ROWS + (piece.y + offset.dy);
    }
    std::sort(cells, cells + SHAPE_CELLS);
    return uint32_t(cells[0]) | uint32_t(cells[1]) << 8 | uint32_t(cells[2]) << 16 | uint32_t(cells[3]) << 24;
}

constexpr BotKey SIMPLE_KEYS[] = {BotKey::Rotate, BotKey::Left, BotKey::Right, BotKey::SlideLeft,
                                  BotKey::SlideRight};
constexpr BotKey ALL_KEYS[] = {BotKey::Rotate,    BotKey::Left,       BotKey::Right,
                               BotKey::SlideLeft, BotKey::SlideRight, BotKey::Down};

// The search: which positions were reached, from where, by which key and
// after how many keys.
constexpr int16_t START = -1;
constexpr int16_t NOT_REACHED = -2;

struct Search {
    int16_t parent[STATE_COUNT];  // the position it was reached from; START, or NOT_REACHED
    BotKey key[STATE_COUNT];      // the key that reached it
    int16_t depth[STATE_COUNT];   // keys from the start
    int16_t queue[STATE_COUNT];
    int32_t head;
    int32_t tail;
};

void startSearch(Search& search, const PieceState& start) {
    std::fill(search.parent, search.parent + STATE_COUNT, NOT_REACHED);
    search.head = 0;
    search.tail = 0;
    int32_t index = stateIndex(start);
    search.parent[index] = START;
    search.depth[index] = 0;
    search.queue[search.tail++] = int16_t(index);
}

bool reached(const Search& search, int32_t index) {
    return search.parent[index] != NOT_REACHED;
}

// Takes the next position off the queue and queues the new ones its keys reach.
int32_t expandNext(Search& search, const Board& board, int32_t type, Moves moves) {
    int32_t index = search.queue[search.head++];
    const PieceState from = stateAt(type, index);
    auto step = [&](BotKey key) {
        PieceState to = from;
        if (!keyMovesOn(board, to, key)) return;
        int32_t next = stateIndex(to);
        if (reached(search, next)) return;
        search.parent[next] = int16_t(index);
        search.key[next] = key;
        search.depth[next] = int16_t(search.depth[index] + 1);
        search.queue[search.tail++] = int16_t(next);
    };
    if (moves == Moves::Simple) {
        for (BotKey key : SIMPLE_KEYS) step(key);
    } else {
        for (BotKey key : ALL_KEYS) step(key);
    }
    return index;
}

// Keys from the start to index, then the Drop; the count, or -1 when they do
// not fit the buffer.
int32_t pathTo(const Search& search, int32_t index, BotKey* keys, int32_t capacity) {
    int32_t count = search.depth[index];
    if (count + 1 > capacity) return -1;
    int32_t slot = count;
    keys[slot] = BotKey::Drop;
    for (int32_t at = index; search.parent[at] >= 0; at = search.parent[at]) keys[--slot] = search.key[at];
    return count + 1;
}

// The resting places found so far, by cellKey: open addressing. A key's
// bytes are board indexes below 200, so 0xFFFFFFFF marks a free slot.
constexpr uint32_t FREE_SLOT = 0xFFFFFFFFu;
constexpr uint32_t KEY_SLOTS = 2048;  // a power of two above STATE_COUNT
static_assert(KEY_SLOTS > uint32_t(STATE_COUNT));

struct KeySet {
    uint32_t slots[KEY_SLOTS];
};

// False when the key was there already.
bool insertKey(KeySet& set, uint32_t key) {
    uint32_t at = (key * 2654435761u) >> 21;  // the top 11 bits
    while (set.slots[at] != FREE_SLOT) {
        if (set.slots[at] == key) return false;
        at = (at + 1) & (KEY_SLOTS - 1);
    }
    set.slots[at] = key;
    return true;
}

// --- Scratch --------------------------------------------------------------------------
// The planner's working memory, about 55 KB, too large for the stack. One
// record for the process, reused by every call: each call sets up the parts
// it uses before reading them, so nothing carries over from one call to the
// next, and none keeps a pointer into it after it returns. One thread only.
struct Scratch {
    Search search;                     // findPlacements, findPath: the search of the current call
    KeySet seen;                       // findPlacements: the cells of the rests found so far
    Placement follow[MAX_PLACEMENTS];  // bestFollowUp: the placements of the preview's piece
};

Scratch scratch;

// The next piece appears at the spawn position: it must fit there.
bool spawnFits(const Board& board, int32_t type) {
    return type < 0 || pieceFitsOn(board, type, SPAWN_X, SPAWN_Y, 0);
}

// The best score of a placement followed by one of the next piece; adds the
// boards it scored to evaluated.
double bestFollowUp(const Landing& first, int32_t nextType, const Weights& weights, int64_t& evaluated) {
    PieceState spawn{nextType, SPAWN_X, SPAWN_Y, 0};
    Placement* follow = scratch.follow;
    int32_t count = findPlacements(first.board, spawn, Moves::Simple, follow, MAX_PLACEMENTS);
    evaluated += count;
    double best = LOSING_SCORE;
    Landing second;
    for (int32_t i = 0; i < count; ++i) {
        landPiece(first.board, follow[i].rested, second);
        double score = pieceScore(second, weights) + boardScore(second.board, weights);
        if (score > best) best = score;
    }
    return best;
}

}  // namespace

bool sameCells(const PieceState& a, const PieceState& b) {
    return a.type == b.type && cellKey(a) == cellKey(b);
}

int32_t findPlacements(const Board& board, const PieceState& start, Moves moves, Placement* out,
                       int32_t capacity) {
    if (!pieceFitsOn(board, start.type, start.x, start.y, start.rotation)) return 0;
    Search& search = scratch.search;
    startSearch(search, start);
    KeySet& seen = scratch.seen;
    std::memset(seen.slots, 0xFF, sizeof seen.slots);
    int32_t count = 0;
    // Positions come off the queue in the order of their path lengths, so
    // the first to reach a resting place has the shortest path, and once
    // one lies too far for a path (its keys and the Drop) all the rest do.
    while (search.head < search.tail && search.depth[search.queue[search.head]] + 1 <= MAX_PATH_KEYS) {
        int32_t index = expandNext(search, board, start.type, moves);
        PieceState rested = stateAt(start.type, index);
        dropPieceOn(board, rested);
        if (!insertKey(seen, cellKey(rested)) || count >= capacity) continue;
        out[count] = Placement{rested, search.depth[index] + 1, 0.0};
        ++count;
    }
    return count;
}

int32_t rankPlacements(const Board& board, const PieceState& start, int32_t nextType, const PlannerSettings& settings,
                       Placement* ranked, int32_t capacity, int64_t* evaluated) {
    const Weights& weights = *settings.weights;
    int32_t count = findPlacements(board, start, Moves::All, ranked, capacity);
    int64_t scored = count;
    Landing landing;
    for (int32_t i = 0; i < count; ++i) {
        landPiece(board, ranked[i].rested, landing);
        ranked[i].score = spawnFits(landing.board, nextType)
                              ? pieceScore(landing, weights) + boardScore(landing.board, weights)
                              : LOSING_SCORE;
    }
    auto better = [](const Placement& a, const Placement& b) {
        return a.score != b.score ? a.score > b.score : a.keyCount < b.keyCount;
    };
    std::stable_sort(ranked, ranked + count, better);

    if (settings.usePreview && nextType >= 0) {
        // The best single placements, scored again as the best pair each
        // makes; they stay ahead of the rest, which keep their single scores.
        int32_t tried = std::min(count, settings.previewCandidates);
        for (int32_t i = 0; i < tried && ranked[i].score > LOSING_SCORE; ++i) {
            landPiece(board, ranked[i].rested, landing);
            ranked[i].score = pieceScore(landing, weights) + bestFollowUp(landing, nextType, weights, scored);
        }
        std::stable_sort(ranked, ranked + tried, better);
    }
    if (evaluated != nullptr) *evaluated = scored;
    return count;
}

int32_t findPath(const Board& board, const PieceState& start, const PieceState& target, BotKey* keys,
                 int32_t capacity) {
    if (start.type != target.type || !pieceFitsOn(board, start.type, start.x, start.y, start.rotation)) return -1;
    const uint32_t wanted = cellKey(target);
    Search& search = scratch.search;
    startSearch(search, start);
    while (search.head < search.tail) {
        int32_t index = expandNext(search, board, start.type, Moves::All);
        PieceState rested = stateAt(start.type, index);
        dropPieceOn(board, rested);
        if (cellKey(rested) == wanted) return pathTo(search, index, keys, capacity);
    }
    return -1;
}
