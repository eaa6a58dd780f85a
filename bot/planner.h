// The bot's planner: where the falling piece can come to rest, which of those
// places is best (looking at the preview's piece as well), and the keys that
// take the piece there.
//
// Reachability is a breadth-first search over positions (column, row,
// rotation) whose steps are the keys, moved by the engine's own position
// rules, so the planner reaches exactly what the keyboard reaches: slides
// under overhangs included, turns pushed down below the top row, no turn that
// the walls or the stack refuse.
#pragma once

#include <cstdint>

#include "bot/evaluate.h"
#include "bot/keys.h"
#include "core/types.h"

// A resting place of a piece.
struct Placement {
    PieceState rested;  // where the piece lies when it lands
    int32_t keyCount;   // the shortest key path there, the closing Drop included
    double score;       // higher is better; set by rankPlacements
};

struct PlannerSettings {
    const Weights* weights;
    bool usePreview;            // score pairs with the preview's piece
    int32_t previewCandidates;  // the best single placements tried with the preview
};

constexpr int32_t MAX_PLACEMENTS = 512;
// The longest path the bot presses: placements further away are not offered.
constexpr int32_t MAX_PATH_KEYS = 64;
// A placement after which the next piece cannot even appear.
constexpr double LOSING_SCORE = -1e9;

// The keys a search may press.
enum class Moves {
    All,     // turns, sideways keys, slides and Down
    Simple,  // turns, sideways keys and slides, no Down: the moves a player makes before dropping
};

// Every resting place the piece at start reaches with at most MAX_PATH_KEYS
// keys of moves (so that findPath can give them), each set of cells once, in
// the order of their shortest paths.
int32_t findPlacements(const Board& board, const PieceState& start, Moves moves, Placement* out,
                       int32_t capacity);

// The placements of the piece at start, scored and sorted best first (ties:
// fewer keys first). nextType is the preview's piece, which must be able to
// appear after the placement; with settings.usePreview a placement scores
// as the best pair it makes with a placement of the preview's piece.
// evaluated (optional) receives the number of boards scored.
int32_t rankPlacements(const Board& board, const PieceState& start, int32_t nextType, const PlannerSettings& settings,
                       Placement* ranked, int32_t capacity, int64_t* evaluated = nullptr);

// The shortest keys from start to a rest on the cells of target, the closing
// Drop included; -1 when no path leads there.
int32_t findPath(const Board& board, const PieceState& start, const PieceState& target, BotKey* keys,
                 int32_t capacity);

// True when the two positions cover the same cells.
bool sameCells(const PieceState& a, const PieceState& b);
