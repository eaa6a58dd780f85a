#include "bot/pace.h"

#include <algorithm>

namespace {

// The shortest interval between two keys: at 4 ms a piece of six keys and
// its landing stay far below the server's 500 messages a second.
constexpr uint32_t FASTEST_KEY_MS = 4;

const Pace PACES[STRENGTH_MAX] = {
    {0.5, 300, 0.35, false, 0},  // 1: beginner
    {1.0, 180, 0.15, false, 0},  // 2
    {2.0, 110, 0.04, true, 12},  // 3: a good human
    {3.5, 60, 0.0, true, 16},    // 4
    {0.0, FASTEST_KEY_MS, 0.0, true, 16},  // 5: full speed
};

}  // namespace

Pace paceForStrength(int32_t strength) {
    strength = std::clamp(strength, STRENGTH_MIN, STRENGTH_MAX);
    return PACES[strength - 1];
}

KeyTiming timeKeys(const Pace& pace, int32_t keyCount, uint32_t fallTimeMs) {
    double interval = pace.keyIntervalMs;
    double think = 0;
    int32_t gaps = std::max(keyCount - 1, 0);
    if (pace.piecesPerSecond > 0) {
        double budget = 1000.0 / pace.piecesPerSecond;
        // Keys that would take longer than the piece's share come closer together.
        if (gaps > 0 && gaps * interval > budget) interval = budget / gaps;
        think = budget - gaps * interval;
    }
    double total = think + gaps * interval;
    double allowed = fallTimeMs / 2.0;
    if (total > allowed && total > 0) {
        double squeeze = allowed / total;
        think *= squeeze;
        interval *= squeeze;
    }
    return KeyTiming{uint32_t(think), std::max(uint32_t(interval), FASTEST_KEY_MS)};
}
