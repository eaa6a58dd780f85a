/*
 * Drives the client's opponent table through a recording. tableFromHeader rebuilds the table from
 * the header at time 0, applyMessage feeds one recorded message through applyOpponentMessage, and
 * trackFades mirrors the resulting change in fadeDueMs, which keeps one entry per table record in
 * the same order. advanceReplayTo interleaves messages and fade steps in time order up to a
 * target, and restarts from the header to go backwards. loadReplay plays the whole recording once
 * to find the widest table, then rewinds.
 */
#include "replay/model.h"

#include <algorithm>

#include "core/client_state.h"
#include "core/constants.h"
#include "opponents/opponent_messages.h"
#include "opponents/opponent_table.h"
#include "ui/fade.h"
#include "wire/wire.h"

namespace {

// Releases the former table first. When addOpponent refuses a player the rest of the header is
// skipped, so fadeDueMs stays as long as the table. The clock and the message cursor return to 0.
void tableFromHeader(ReplayModel& model) {
    releaseOpponents();
    model.fadeDueMs.clear();
    for (const RecordedPlayer& player : model.recording.header.players) {
        if (!addOpponent(player.number, player.gamesWon)) break;
        setOpponentNick(clientState().opponentCount - 1, reinterpret_cast<const uint8_t*>(player.nick.data()),
                        int32_t(player.nick.size()));
        model.fadeDueMs.push_back(NO_FADE);
    }
    model.nowMs = 0;
    model.next = 0;
}

// Follows what a message did to the table in the fade schedule.
void trackFades(ReplayModel& model, const OpponentChange& change, uint64_t atMs) {
    std::vector<uint64_t>& due = model.fadeDueMs;
    switch (change.effect) {
    case OpponentEffect::Added: due.push_back(NO_FADE); break;
    // change.index is the removed record's position, so erasing there keeps the later entries
    // aligned with the table.
    case OpponentEffect::Removed: due.erase(due.begin() + change.index); break;
    // The first step is due one FADE_PERIOD_MS after the message's time: with a period of 50 ms, a
    // loss at 12000 ms is first stepped at 12050 ms.
    case OpponentEffect::FadeStarted: due[size_t(change.index)] = atMs + FADE_PERIOD_MS; break;
    // A new game cancels every pending fade.
    case OpponentEffect::GameStarted: std::fill(due.begin(), due.end(), NO_FADE); break;
    default: break;
    }
}

void applyMessage(ReplayModel& model, const RecordedMessage& message) {
    const uint8_t* bytes = messageBytes(model.recording, message);
    // The first two bytes go over as signed values; the payload starts after MESSAGE_HEADER_SIZE
    // bytes and its length is the record's length less that header.
    OpponentChange change = applyOpponentMessage(int8_t(bytes[0]), int8_t(bytes[1]), bytes + MESSAGE_HEADER_SIZE,
                                                 int32_t(message.length) - MESSAGE_HEADER_SIZE);
    trackFades(model, change, message.timeMs);
}

// The record whose fade step is due first, or -1 when none runs.
int32_t firstFade(const ReplayModel& model) {
    int32_t first = -1;
    for (size_t i = 0; i < model.fadeDueMs.size(); ++i) {
        // Only a strictly earlier time replaces first, so of two fades due at once the lower index
        // steps first.
        if (model.fadeDueMs[i] != NO_FADE && (first < 0 || model.fadeDueMs[i] < model.fadeDueMs[size_t(first)])) {
            first = int32_t(i);
        }
    }
    return first;
}

void stepFade(ReplayModel& model, int32_t index) {
    // Each record has its own fade timer id: OPPONENT_FADE_TIMER_BASE plus its index.
    advanceFade(OPPONENT_FADE_TIMER_BASE + uint32_t(index));
    // advanceFade puts the step back to -1 after the last one.
    if (clientState().opponents[index].fadeStep < 0) {
        model.fadeDueMs[size_t(index)] = NO_FADE;
    } else {
        // Adding to the due time, not to the current clock, keeps the steps on an exact grid even
        // when the replay jumps far ahead in one call.
        model.fadeDueMs[size_t(index)] += FADE_PERIOD_MS;
    }
}

}  // namespace

uint64_t replayLengthMs(const ReplayModel& model) {
    return model.recording.endTimeMs + REPLAY_FADE_TAIL_MS;
}

void loadReplay(ReplayModel& model, Recording&& recording) {
    model.recording = std::move(recording);
    // The widest table decides the size of every frame, so that an animation
    // has one size and a window need not change its size as players come.
    model.widestTable = 0;
    tableFromHeader(model);
    // The header's players count before any message; after that the maximum is taken after each
    // message, and the second tableFromHeader rewinds to time 0.
    model.widestTable = clientState().opponentCount;
    for (const RecordedMessage& message : model.recording.messages) {
        applyMessage(model, message);
        model.widestTable = std::max(model.widestTable, clientState().opponentCount);
    }
    tableFromHeader(model);
}

void restartReplay(ReplayModel& model) {
    tableFromHeader(model);
}

void advanceReplayTo(ReplayModel& model, uint64_t ms) {
    ms = std::min(ms, replayLengthMs(model));
    // Messages can only be applied forward, so going back replays from the header.
    if (ms < model.nowMs) restartReplay(model);
    const std::vector<RecordedMessage>& messages = model.recording.messages;
    for (;;) {
        // Messages before fade steps of the same millisecond.
        uint64_t messageAt = model.next < messages.size() ? messages[model.next].timeMs : NO_FADE;
        int32_t fade = firstFade(model);
        uint64_t fadeAt = fade >= 0 ? model.fadeDueMs[size_t(fade)] : NO_FADE;
        // A message and a fade step due in the same millisecond take the message first. NO_FADE
        // also stands for "no messages left", so with nothing pending neither branch runs and the
        // loop ends.
        if (messageAt <= fadeAt && messageAt <= ms) {
            applyMessage(model, messages[model.next]);
            model.next += 1;
        } else if (fadeAt < messageAt && fadeAt <= ms) {
            stepFade(model, fade);
        } else {
            break;
        }
    }
    model.nowMs = ms;
}

void releaseReplay(ReplayModel& model) {
    releaseOpponents();
    model.fadeDueMs.clear();
}
