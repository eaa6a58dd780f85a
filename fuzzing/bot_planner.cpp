// Fuzz target: the bot's planner (bot/planner.h) on arbitrary boards: where
// the falling piece can rest, how those places rank, and the keys that take
// the piece there, checked against the engine's own rules.
//
// Input: an 8-byte header, then the board's 200 cell bytes; a shorter input
// reads as zeros in the header and EMPTY_CELL (7) on the board, bytes after
// the 208th are ignored.
//
//   byte  meaning
//   0     piece type: byte % 7
//   1     rotation: byte % 4
//   2     column of the piece's box: -4 + byte % 13 (-4..8)
//   3     row of the piece's box: -2 + byte % 22 (-2..19)
//   4     preview piece type: byte % 8, where 7 means none (-1)
//   5     bit 0 usePreview; bit 1 Moves::Simple for findPlacements
//   6     previewCandidates: 0..255
//   7     the capacity of a second, short findPlacements call: 0..255
//   8..   the cells, row 0 (the top) first, each row columns 0..9; every
//         byte is a cell code as it stands (7 empty, anything else filled:
//         0..6 piece colours, 8 grey, and values the engine never writes)
//
// Columns and rows are the ranges the box of a live piece takes (a piece
// only ever moves down from row -2); whether it fits there is up to the
// board, so the piece may overlap the stack or stick out of the board, as
// when the next piece cannot appear. The planner must then find nothing.
//
// Checks (a violation prints one line and aborts, which the fuzzer reports):
//   - no call changes the board;
//   - findPlacements lists exactly the resting places that a breadth-first
//     search of its own over the engine's position rules reaches within
//     MAX_PATH_KEYS keys, each set of cells once, with its shortest key
//     count, in the order of those counts; each is a legal position that
//     cannot move down one row; a smaller capacity gives the first entries
//     and writes nothing beyond;
//   - rankPlacements returns the same places (all keys), scores finite or
//     LOSING_SCORE, and LOSING_SCORE exactly when the preview's piece cannot
//     appear on the board the landing leaves (the engine's landing: the piece
//     stamped, every full row removed); sorted best first with ties by fewer
//     keys, where with the preview the first previewCandidates are the best
//     of the single ranking, sorted again by their pair scores;
//   - findPath gives each ranked place (a sample when there are many) the
//     placement's key count, fits MAX_PATH_KEYS as the bot calls it, and
//     refuses a buffer one key short; the keys, pressed through the client's
//     own movement operations (those of ui/input.cpp) on the own Board, move
//     the piece with every key but the last, never land it early, and the
//     closing Drop stamps it on exactly the placement's cells;
//   - findPath from the piece to the places of a piece at the spawn position
//     (the bot's plan after gravity moved its piece) finds exactly those the
//     piece reaches from where it is, with the same key counts;
//   - findPath to the piece's own position is the lone Drop when it rests
//     there, and -1 otherwise.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "bot/evaluate.h"
#include "bot/keys.h"
#include "bot/planner.h"
#include "core/client_state.h"
#include "engine/board.h"
#include "board_rows/board_rows.h"
#include "engine/piece.h"

namespace {

constexpr size_t HEADER_SIZE = 8;
constexpr size_t CELL_BYTES = BOARD_COLUMNS * BOARD_ROWS;
// Beyond the first four ranked placements, about this many (spread over the
// list) get their paths checked: each check is two more searches.
constexpr int32_t PATH_SAMPLE = 12;
constexpr uint8_t GUARD = 0xA5;

struct Input {
    Board board;
    PieceState start;
    int32_t nextType;
    bool usePreview;
    Moves moves;
    int32_t previewCandidates;
    int32_t shortCapacity;
};

Input decode(const uint8_t* data, size_t size) {
    uint8_t header[HEADER_SIZE] = {};
    if (size > 0) std::memcpy(header, data, std::min(size, HEADER_SIZE));
    Input in{};
    in.start.type = header[0] % SHAPE_TYPES;
    in.start.rotation = header[1] % SHAPE_ROTATIONS;
    in.start.x = -4 + header[2] % 13;
    in.start.y = -2 + header[3] % 22;
    in.nextType = header[4] % 8 == 7 ? -1 : header[4] % 8;
    in.usePreview = (header[5] & 1) != 0;
    in.moves = (header[5] & 2) != 0 ? Moves::Simple : Moves::All;
    in.previewCandidates = header[6];
    in.shortCapacity = header[7];
    emptyBoard(in.board);
    for (size_t i = 0; i < CELL_BYTES && HEADER_SIZE + i < size; ++i) {
        int32_t row = int32_t(i) / BOARD_COLUMNS;
        int32_t column = int32_t(i) % BOARD_COLUMNS;
        boardCell(in.board, column, row) = data[HEADER_SIZE + i];
    }
    return in;
}

[[noreturn]] void violation(const char* what, const PieceState& piece) {
    fprintf(stderr, "bot_planner: %s (piece %d rotation %d at column %d row %d)\n", what, piece.type,
            piece.rotation, piece.x, piece.y);
    abort();
}

// --- The engine's view ------------------------------------------------------------------

// The four board indexes of a position, sorted: a set of cells.
using Cells = std::array<int32_t, SHAPE_CELLS>;

Cells cellsOf(const PieceState& piece) {
    Cells cells{};
    int32_t i = 0;
    for (const ShapeOffset& offset : SHAPE_TABLE[piece.type][piece.rotation]) {
        cells[size_t(i++)] = (piece.x + offset.dx) * BOARD_ROWS + (piece.y + offset.dy);
    }
    std::sort(cells.begin(), cells.end());
    return cells;
}

bool fits(const Board& board, const PieceState& piece) {
    return pieceFitsOn(board, piece.type, piece.x, piece.y, piece.rotation);
}

bool rests(const Board& board, const PieceState& piece) {
    return fits(board, piece) && !pieceFitsOn(board, piece.type, piece.x, piece.y + 1, piece.rotation);
}

// The board after a landing as the engine leaves it: the piece stamped, then
// every full row removed, the topmost first (lockAndContinue).
Board engineLanding(const Board& board, const PieceState& rested) {
    Board after = board;
    stampPieceOn(after, rested.type, rested.x, rested.y, rested.rotation);
    for (int32_t row = findFullBoardRow(after); row >= 0; row = findFullBoardRow(after)) removeBoardRow(after, row);
    return after;
}

// Every resting place the keys reach from start, with its shortest key count
// (the closing Drop included), where that count fits the bot's key buffer
// (MAX_PATH_KEYS): a breadth-first search of this target's own over the
// engine's position functions, kept apart from the planner's.
std::map<Cells, int32_t> reachableRests(const Board& board, const PieceState& start, Moves moves) {
    std::map<Cells, int32_t> rests;
    if (!fits(board, start)) return rests;
    // Every position that fits has its box origin in columns -4..9, rows
    // -4..19 (a cell's offset is 1..4 across and 0..4 down); a margin more.
    constexpr int32_t X0 = -6, XS = 18, Y0 = -6, YS = 28;
    static int16_t depth[SHAPE_ROTATIONS][YS][XS];
    std::memset(depth, 0xFF, sizeof depth);  // -1: not reached
    auto depthAt = [&](const PieceState& p) -> int16_t& {
        if (p.x < X0 || p.x >= X0 + XS || p.y < Y0 || p.y >= Y0 + YS) violation("a position off the board fits", p);
        return depth[p.rotation][p.y - Y0][p.x - X0];
    };
    static std::vector<PieceState> queue;
    queue.clear();
    depthAt(start) = 0;
    queue.push_back(start);
    for (size_t head = 0; head < queue.size(); ++head) {
        const PieceState from = queue[head];
        const int32_t d = depthAt(from);
        PieceState rested = from;
        dropPieceOn(board, rested);
        auto [found, inserted] = rests.emplace(cellsOf(rested), d + 1);
        if (!inserted && found->second > d + 1) found->second = d + 1;
        for (int32_t move = 0; move < (moves == Moves::Simple ? 5 : 6); ++move) {
            PieceState to = from;
            bool moved = false;
            switch (move) {
            case 0: moved = turnPieceOn(board, to); break;
            case 1: moved = shiftPieceOn(board, to, DIRECTION_LEFT); break;
            case 2: moved = shiftPieceOn(board, to, DIRECTION_RIGHT); break;
            case 3: moved = slidePieceOn(board, to, DIRECTION_LEFT); break;
            case 4: moved = slidePieceOn(board, to, DIRECTION_RIGHT); break;
            case 5: moved = lowerPieceOn(board, to); break;
            }
            if (!moved || depthAt(to) >= 0) continue;
            depthAt(to) = int16_t(d + 1);
            queue.push_back(to);
        }
    }
    std::erase_if(rests, [](const auto& rest) { return rest.second > MAX_PATH_KEYS; });
    return rests;
}

// --- Checks -------------------------------------------------------------------------------

struct Guarded {
    Placement entries[MAX_PLACEMENTS + 1];
};

// findPlacements against the search above.
void checkPlacements(const Input& in, const Placement* found, int32_t count,
                     const std::map<Cells, int32_t>& expected) {
    const PieceState& start = in.start;
    if (count < 0 || count > MAX_PLACEMENTS) violation("a placement count outside 0..capacity", start);
    std::set<Cells> seen;
    for (int32_t i = 0; i < count; ++i) {
        const Placement& p = found[i];
        if (p.rested.type != start.type || p.rested.rotation < 0 || p.rested.rotation >= SHAPE_ROTATIONS)
            violation("a placement of another piece or rotation", p.rested);
        if (!fits(in.board, p.rested)) violation("a placement the engine does not allow", p.rested);
        if (!rests(in.board, p.rested)) violation("a placement that can still move down", p.rested);
        if (p.keyCount < 1 || p.keyCount > MAX_PATH_KEYS)
            violation("a placement whose keys do not fit a path's MAX_PATH_KEYS", p.rested);
        Cells cells = cellsOf(p.rested);
        if (!seen.insert(cells).second) violation("two placements on the same cells", p.rested);
        auto shortest = expected.find(cells);
        if (shortest == expected.end()) violation("a placement the keys do not reach", p.rested);
        if (p.keyCount != shortest->second) violation("a placement's key count is not its shortest", p.rested);
        if (i > 0 && p.keyCount < found[i - 1].keyCount) violation("placements out of key-count order", p.rested);
    }
    if (size_t(count) != expected.size()) violation("a reachable resting place not listed", start);
}

// The keys pressed on the own Board through the client's movement operations.
void replayPath(const Input& in, const Placement& target, const BotKey* keys, int32_t count) {
    ClientState& s = clientState();
    s.board = in.board;
    s.currentPiece = in.start;
    s.playing = true;
    ChangeList list;
    for (int32_t i = 0; i < count; ++i) {
        const bool last = i == count - 1;
        if (last != (keys[i] == BotKey::Drop)) violation("a path that does not end with its only Drop", target.rested);
        const PieceState before = s.currentPiece;
        switch (keys[i]) {
        case BotKey::Left: moveSideways(DIRECTION_LEFT, list); break;
        case BotKey::Right: moveSideways(DIRECTION_RIGHT, list); break;
        case BotKey::SlideLeft: slideToWall(DIRECTION_LEFT, list); break;
        case BotKey::SlideRight: slideToWall(DIRECTION_RIGHT, list); break;
        case BotKey::Rotate: rotatePiece(list); break;
        case BotKey::Down:
            if (!stepDown(list)) violation("a Down in a path lands the piece early", target.rested);
            break;
        case BotKey::Drop: hardDrop(list); break;
        default: violation("a path with a key the client does not have", target.rested);
        }
        const PieceState& after = s.currentPiece;
        bool moved = after.x != before.x || after.y != before.y || after.rotation != before.rotation;
        if (!last && !moved) violation("a key of a path that does not move the piece", target.rested);
    }
    if (cellsOf(s.currentPiece) != cellsOf(target.rested))
        violation("the path lands the piece off the placement's cells", target.rested);
    Board expected = in.board;
    stampPieceOn(expected, target.rested.type, target.rested.x, target.rested.y, target.rested.rotation);
    if (std::memcmp(expected.cells, s.board.cells, sizeof expected.cells) != 0)
        violation("the path's landing stamps other cells", target.rested);
    s.playing = false;
}

void checkPath(const Input& in, const Placement& target) {
    BotKey keys[MAX_PATH_KEYS + 1];
    std::memset(keys, GUARD, sizeof keys);
    int32_t count = findPath(in.board, in.start, target.rested, keys, MAX_PATH_KEYS);
    if (uint8_t(keys[MAX_PATH_KEYS]) != GUARD) violation("findPath writes beyond its capacity", target.rested);
    if (count < 0) violation("no path of at most MAX_PATH_KEYS keys to a placement", target.rested);
    if (count != target.keyCount) violation("a path's length is not the placement's key count", target.rested);
    replayPath(in, target, keys, count);

    // One key short, the path does not fit: -1, and nothing written there.
    std::memset(keys, GUARD, sizeof keys);
    if (findPath(in.board, in.start, target.rested, keys, count - 1) != -1)
        violation("findPath gives a path longer than its buffer", target.rested);
    if (uint8_t(keys[count - 1]) != GUARD) violation("findPath writes beyond a short buffer", target.rested);
}

bool better(const Placement& a, const Placement& b) {
    return a.score != b.score ? a.score > b.score : a.keyCount < b.keyCount;
}

void checkSorted(const Placement* ranked, int32_t from, int32_t to) {
    for (int32_t i = from + 1; i < to; ++i) {
        if (better(ranked[i], ranked[i - 1])) violation("ranked placements out of order", ranked[i].rested);
    }
}

void checkRanking(const Input& in, const Placement* ranked, int32_t count, const std::map<Cells, int32_t>& reach) {
    const PieceState& start = in.start;
    if (count < 0 || count > MAX_PLACEMENTS) violation("a ranked count outside 0..capacity", start);
    if (size_t(count) != reach.size()) violation("the ranking is not every reachable resting place", start);
    std::set<Cells> seen;
    for (int32_t i = 0; i < count; ++i) {
        const Placement& p = ranked[i];
        if (p.rested.type != start.type || p.rested.rotation < 0 || p.rested.rotation >= SHAPE_ROTATIONS)
            violation("a ranked placement of another piece or rotation", p.rested);
        Cells cells = cellsOf(p.rested);
        auto shortest = reach.find(cells);
        if (shortest == reach.end() || !rests(in.board, p.rested) || !seen.insert(cells).second)
            violation("a ranked placement that is not one of the resting places", p.rested);
        if (p.keyCount != shortest->second) violation("a ranked placement's key count is not its shortest", p.rested);
        if (!std::isfinite(p.score)) violation("a score that is not finite", p.rested);
        bool blocked = false;
        if (in.nextType >= 0) {
            Board after = engineLanding(in.board, p.rested);
            blocked = !pieceFitsOn(after, in.nextType, SPAWN_X, SPAWN_Y, 0);
        }
        if (blocked != (p.score == LOSING_SCORE))
            violation(blocked ? "a placement that blocks the next piece does not lose"
                              : "a placement loses although the next piece can appear",
                      p.rested);
        if (p.score < LOSING_SCORE) violation("a score below LOSING_SCORE", p.rested);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    resetClientState();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Input in = decode(data, size);
    const PieceState& start = in.start;
    const Board original = in.board;
    auto unchanged = [&](const char* call) {
        if (std::memcmp(original.cells, in.board.cells, sizeof original.cells) != 0) violation(call, start);
    };
    const bool startFits = fits(in.board, start);

    // --- findPlacements ---
    static Guarded found;
    std::memset(&found, GUARD, sizeof found);
    int32_t count = findPlacements(in.board, start, in.moves, found.entries, MAX_PLACEMENTS);
    unchanged("findPlacements changes the board");
    if (!startFits && count != 0) violation("placements for a piece that does not fit where it is", start);
    if (startFits && count == 0) violation("no placement for a piece that fits (it can always drop)", start);
    const std::map<Cells, int32_t> reach = reachableRests(in.board, start, in.moves);
    checkPlacements(in, found.entries, count, reach);

    static Guarded shortList;
    std::memset(&shortList, GUARD, sizeof shortList);
    int32_t shortCount = findPlacements(in.board, start, in.moves, shortList.entries, in.shortCapacity);
    if (shortCount != std::min(count, in.shortCapacity)) violation("a short list's count is not the capacity", start);
    for (int32_t i = 0; i < shortCount; ++i) {
        if (!sameCells(shortList.entries[i].rested, found.entries[i].rested) ||
            shortList.entries[i].keyCount != found.entries[i].keyCount)
            violation("a short list is not the first of the full one", shortList.entries[i].rested);
    }
    static const Guarded untouched = [] {
        Guarded g;
        std::memset(&g, GUARD, sizeof g);
        return g;
    }();
    if (std::memcmp(&shortList.entries[shortCount], &untouched.entries[shortCount],
                    sizeof(Placement) * size_t(MAX_PLACEMENTS + 1 - shortCount)) != 0)
        violation("findPlacements writes beyond its capacity", start);

    // --- rankPlacements ---
    const std::map<Cells, int32_t> reachAll = in.moves == Moves::Simple ? reachableRests(in.board, start, Moves::All) : reach;
    PlannerSettings settings{&DEFAULT_WEIGHTS, in.usePreview, in.previewCandidates};
    static Guarded ranked;
    std::memset(&ranked, GUARD, sizeof ranked);
    int64_t evaluated = -1;
    int32_t rankedCount =
        rankPlacements(in.board, start, in.nextType, settings, ranked.entries, MAX_PLACEMENTS, &evaluated);
    unchanged("rankPlacements changes the board");
    if (std::memcmp(&ranked.entries[MAX_PLACEMENTS], &untouched.entries[MAX_PLACEMENTS], sizeof(Placement)) != 0)
        violation("rankPlacements writes beyond its capacity", start);
    checkRanking(in, ranked.entries, rankedCount, reachAll);
    if (evaluated < rankedCount) violation("fewer boards evaluated than placements ranked", start);

    int32_t previewed = 0;
    if (in.usePreview && in.nextType >= 0) {
        // The first previewCandidates are the best of the single ranking.
        static Guarded single;
        PlannerSettings alone{&DEFAULT_WEIGHTS, false, 0};
        int32_t singleCount = rankPlacements(in.board, start, in.nextType, alone, single.entries, MAX_PLACEMENTS);
        if (singleCount != rankedCount) violation("the preview changes the number of placements", start);
        checkSorted(single.entries, 0, singleCount);
        previewed = std::min(rankedCount, in.previewCandidates);
        std::set<Cells> best;
        for (int32_t i = 0; i < previewed; ++i) best.insert(cellsOf(single.entries[i].rested));
        for (int32_t i = 0; i < previewed; ++i) {
            if (best.count(cellsOf(ranked.entries[i].rested)) == 0)
                violation("a preview candidate that is not among the best single placements", ranked.entries[i].rested);
        }
    }
    checkSorted(ranked.entries, 0, previewed);
    checkSorted(ranked.entries, previewed, rankedCount);

    // --- findPath ---
    BotKey keys[MAX_PATH_KEYS];
    int32_t own = findPath(in.board, start, start, keys, MAX_PATH_KEYS);
    if (own != (startFits && rests(in.board, start) ? 1 : -1))
        violation("the path to the piece's own position is not the lone Drop where it rests", start);
    if (own == 1 && keys[0] != BotKey::Drop) violation("the path to where the piece rests is not a Drop", start);

    for (int32_t i = 0; i < rankedCount; ++i) {
        // All of the first few, then a spread sample.
        if (rankedCount > PATH_SAMPLE && i >= 4 && i % (rankedCount / PATH_SAMPLE + 1) != 0) continue;
        checkPath(in, ranked.entries[i]);
    }
    unchanged("findPath changes the board");

    // A plan made for the piece at the spawn position, with the piece now elsewhere.
    const PieceState spawn{start.type, SPAWN_X, SPAWN_Y, 0};
    if (std::memcmp(&spawn, &start, sizeof spawn) != 0 && fits(in.board, spawn)) {
        static Guarded planned;
        int32_t plannedCount = findPlacements(in.board, spawn, Moves::All, planned.entries, MAX_PLACEMENTS);
        for (int32_t i = 0; i < plannedCount; ++i) {
            if (plannedCount > PATH_SAMPLE && i % (plannedCount / PATH_SAMPLE + 1) != 0) continue;
            const Placement& target = planned.entries[i];
            int32_t length = findPath(in.board, start, target.rested, keys, MAX_PATH_KEYS);
            auto shortest = reachAll.find(cellsOf(target.rested));
            if (shortest == reachAll.end()) {
                if (length != -1) violation("a path to a place the piece cannot reach from where it is", target.rested);
            } else if (length != shortest->second) {
                violation("a path from where the piece is that is not the shortest", target.rested);
            }
        }
    }
    unchanged("findPath changes the board");
    return 0;
}
