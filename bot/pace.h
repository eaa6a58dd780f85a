// How fast and how well the bot plays: the strength levels and the timing of
// one piece's keys.
#pragma once

#include <cstdint>

constexpr int32_t STRENGTH_MIN = 1;
constexpr int32_t STRENGTH_MAX = 5;
constexpr int32_t STRENGTH_DEFAULT = 3;

struct Pace {
    double piecesPerSecond;     // the aimed rate; 0: as fast as the keys go
    uint32_t keyIntervalMs;     // between two keys of one piece, before jitter
    double mistakeRate;         // share of pieces put on a worse place on purpose
    bool usePreview;            // plans with the preview's piece
    int32_t previewCandidates;  // placements tried with the preview
};

// 1 beginner (slow, mistakes, no preview) .. 3 a good human (about two
// pieces a second) .. 5 full speed with the whole planner.
Pace paceForStrength(int32_t strength);

// When the keys of one piece go: think before the first, then one key every
// interval; the last is the Drop.
struct KeyTiming {
    uint32_t thinkMs;
    uint32_t intervalMs;
};

// Spreads keyCount keys over the time the pace gives a piece, and squeezes
// them into the first half of fallTimeMs (how long the piece may still fall
// freely) so that gravity does not take the piece past its path.
KeyTiming timeKeys(const Pace& pace, int32_t keyCount, uint32_t fallTimeMs);
