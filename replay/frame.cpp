/*
 * Sizes and paints one replay frame: player columns at a fixed pitch from the left margin, and
 * below the info texts a status line of time, speed and pause. The vertical sizes come from layout
 * constants and clientState().infoTextHeight, so size and painting agree only while that state is
 * unchanged. paintReplayFrame draws the columns from clientState's opponents; the model supplies
 * only the times for the status line.
 */
#include "replay/frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/client_state.h"
#include "core/constants.h"
#include "core/geometry.h"
#include "platform/text.h"
#include "ui/layout.h"
#include "ui/paint.h"

namespace {

constexpr Color BLACK = rgb(0, 0, 0);
constexpr int32_t STATUS_GAP = 6;  // between the info texts and the status line, and below it

int32_t statusTop() {
    return INFO_TEXT_TOP + clientState().infoTextHeight + STATUS_GAP;
}

}  // namespace

int32_t replayColumnLeft(int32_t index) {
    return LAYOUT_MARGIN + index * OPPONENT_PITCH;
}

int32_t replayFrameWidth(const ReplayModel& model) {
    // A model with no table still gets the width of one column.
    int32_t columns = std::max(model.widestTable, 1);
    return replayColumnLeft(columns - 1) + BOARD_IMAGE_WIDTH + LAYOUT_MARGIN;
}

int32_t replayFrameHeight() {
    return statusTop() + textLineHeight() + STATUS_GAP;
}

std::string formatReplayTime(uint64_t ms) {
    // Example: 75,400 ms is 75 whole seconds, shown as "1:15".
    uint64_t seconds = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02u", static_cast<unsigned long long>(seconds / 60),
                  unsigned(seconds % 60));
    return text;
}

std::string formatReplaySpeed(double speed) {
    char text[32];
    double inverse = 1 / speed;
    // Example: speed 0.125 has inverse 8, giving "1/8x"; speed 0.3 has inverse 3.33, not whole,
    // and falls through to "0.3x".
    if (speed < 1 && std::fabs(inverse - std::round(inverse)) < 1e-9) {
        std::snprintf(text, sizeof text, "1/%.0fx", inverse);
    } else {
        std::snprintf(text, sizeof text, "%gx", speed);
    }
    return text;
}

std::string replayStatusText(const ReplayModel& model, const ReplayView& view) {
    std::string text = formatReplayTime(model.nowMs) + " / " + formatReplayTime(replayLengthMs(model)) +
                       "   Tempo " + formatReplaySpeed(view.speed);
    if (view.paused) text += "   Pause";
    return text;
}

void paintReplayFrame(Surface& surface, const ReplayModel& model, const ReplayView& view) {
    ClientState& s = clientState();
    // Clipping is cleared so that the fill covers the whole surface.
    setClipRect(surface, nullptr);
    fillRect(surface, Rect{0, 0, surface.width, surface.height}, BACKGROUND_COLOR);
    setTextBackground(surface, BACKGROUND_COLOR);
    setTextColor(surface, BLACK);
    for (int32_t index = 0; index < s.opponentCount; ++index) {
        paintOpponentColumnAt(surface, index, replayColumnLeft(index), BOARD_TOP);
    }
    drawText(surface, replayStatusText(model, view).c_str(), LAYOUT_MARGIN, statusTop());
}
