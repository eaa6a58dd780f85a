// The opponent table: records in order of arrival, each with the only copy of
// that player's board, its image. The array lives on the heap (ClientState
// stays a plain record that resetClientState can zero); it grows by one at
// each join and keeps its allocation when a record goes.
//
// Fade timers are named by index (OPPONENT_FADE_TIMER_BASE + i). When a record
// leaves, its own fade stops and every record behind it that is fading gets
// its timer renumbered to its new index, so a fade goes on where it was and no
// timer is left behind under an index that no record holds any more.
#include "opponents/opponent_table.h"

#include <cstdlib>
#include <cstring>

#include "core/assert.h"
#include "core/client_state.h"
#include "core/geometry.h"
#include "engine/board.h"
#include "platform/console.h"
#include "platform/main_window.h"
#include "platform/surface.h"

namespace {

// The record at a valid index; an index outside the table is a caller's error.
OpponentRecord& recordAt(int32_t index) {
    ClientState& s = clientState();
    PLUMO_ASSERT(index >= 0 && index < s.opponentCount);
    return s.opponents[index];
}

uint32_t fadeTimerId(int32_t index) {
    return OPPONENT_FADE_TIMER_BASE + uint32_t(index);
}

void stopFadeTimer(const OpponentRecord& record, int32_t index) {
    if (record.fadeActive) killMainWindowTimer(fadeTimerId(index));
}

// The window holds one column per record: resized to the table, then painted
// anew as a whole, since every column right of a change has moved.
void fitWindowToTable() {
    ClientState& s = clientState();
    int32_t width = windowWidthFor(s.opponentCount);
    int32_t height = windowHeight();
    if (!resizeMainWindowClient(width, height)) {
        consolePrintf("Warnung: Das Fenster l\xE4sst sich nicht auf %d x %d Pixel bringen.\n", width, height);
    }
    invalidateWholeMainWindow();
}

bool isCellTriple(int32_t column, int32_t row, int32_t code) {
    return column >= 0 && column < BOARD_COLUMNS && row >= 0 && row < BOARD_ROWS && code >= 0 &&
           code < CELL_CODES;
}

}  // namespace

// --- Lookup ---------------------------------------------------------------------

int32_t findOpponent(int32_t playerId) {
    ClientState& s = clientState();
    int32_t index = 0;
    while (index < s.opponentCount && s.opponents[index].playerId != playerId) ++index;
    return index;
}

// --- Records ----------------------------------------------------------------------

bool addOpponent(int32_t playerId, int32_t gamesWon) {
    ClientState& s = clientState();
    if (s.opponentCount >= MAX_OPPONENTS) {
        consolePrintf("Warnung: Spieler %d kann nicht aufgenommen werden, es sind schon %d Gegner da.\n",
                      playerId, s.opponentCount);
        return false;
    }
    void* grown = std::realloc(s.opponents, sizeof(OpponentRecord) * size_t(s.opponentCount + 1));
    if (grown == nullptr) {
        consolePrintf("Kein Speicher mehr f\xFCr die Gegnerliste.\n");
        std::abort();
    }
    s.opponents = static_cast<OpponentRecord*>(grown);

    OpponentRecord& record = s.opponents[s.opponentCount];
    std::memset(&record, 0, sizeof record);
    record.playerId = playerId;
    record.gamesWon = gamesWon;
    record.lines = 0;
    record.boardDc = createSurface(BOARD_IMAGE_WIDTH, BOARD_IMAGE_HEIGHT);
    paintEmptyBoardImage(*record.boardDc);
    record.fadeStep = -1;
    record.fadeActive = false;
    s.opponentCount += 1;

    fitWindowToTable();
    return true;
}

void setOpponentNick(int32_t index, const uint8_t* text, int32_t length) {
    OpponentRecord& record = recordAt(index);
    if (length < 0) length = 0;
    int32_t kept = length < int32_t(sizeof record.nick) ? length : int32_t(sizeof record.nick) - 1;
    if (kept > 0) std::memcpy(record.nick, text, size_t(kept));
    record.nick[kept] = '\0';
}

void removeOpponent(int32_t index) {
    ClientState& s = clientState();
    OpponentRecord& removed = recordAt(index);
    stopFadeTimer(removed, index);
    destroySurface(removed.boardDc);

    // Ascending, so the timer each moving record takes over has already been
    // stopped: the removed record's, or that of the record moved before it.
    for (int32_t from = index + 1; from < s.opponentCount; ++from) {
        OpponentRecord& record = s.opponents[from];
        if (record.fadeActive) {
            killMainWindowTimer(fadeTimerId(from));
            record.fadeActive = setMainWindowTimer(fadeTimerId(from - 1), FADE_PERIOD_MS);
        }
        s.opponents[from - 1] = record;
    }
    s.opponentCount -= 1;

    fitWindowToTable();
}

void releaseOpponents() {
    ClientState& s = clientState();
    for (int32_t index = 0; index < s.opponentCount; ++index) {
        stopFadeTimer(s.opponents[index], index);
        destroySurface(s.opponents[index].boardDc);
    }
    std::free(s.opponents);
    s.opponents = nullptr;
    s.opponentCount = 0;
}

// --- Mirror operations (the images) -----------------------------------------------

void clearOpponentBoard(int32_t index) {
    paintEmptyBoardImage(*recordAt(index).boardDc);
}

void removeOpponentRows(int32_t index, const uint8_t* rows, int32_t count) {
    OpponentRecord& record = recordAt(index);
    int32_t skipped = 0;
    for (int32_t k = 0; k < count; ++k) {
        int32_t row = int8_t(rows[k]);
        if (row < 0 || row >= BOARD_ROWS) {
            ++skipped;
            continue;
        }
        imageRemoveRow(*record.boardDc, row);
        record.lines += 1;
    }
    if (skipped > 0) {
        consolePrintf("Warnung: Zeilennummern au\xDF" "erhalb des Spielfelds von Spieler %d verworfen (%d).\n",
                      record.playerId, skipped);
    }
}

void pushOpponentRow(int32_t index) {
    imagePushUp(*recordAt(index).boardDc);
}

void drawOpponentCells(int32_t index, const uint8_t* triples, int32_t count) {
    OpponentRecord& record = recordAt(index);
    int32_t skipped = 0;
    for (int32_t k = 0; k + 2 < count; k += 3) {
        int32_t column = int8_t(triples[k]);
        int32_t row = int8_t(triples[k + 1]);
        int32_t code = int8_t(triples[k + 2]);
        if (!isCellTriple(column, row, code)) {
            ++skipped;
            continue;
        }
        drawCell(*record.boardDc, code, column, row, 1, 1);
    }
    if (skipped > 0) {
        consolePrintf("Warnung: Feld\xE4nderungen au\xDF" "erhalb des Spielfelds von Spieler %d verworfen (%d).\n",
                      record.playerId, skipped);
    }
}

// --- Scores and fades ---------------------------------------------------------------

void startOpponentFade(int32_t index) {
    OpponentRecord& record = recordAt(index);
    record.fadeStep = -1;
    record.fadeActive = setMainWindowTimer(fadeTimerId(index), FADE_PERIOD_MS);
}

void resetOpponentsForGame() {
    ClientState& s = clientState();
    for (int32_t index = 0; index < s.opponentCount; ++index) {
        OpponentRecord& record = s.opponents[index];
        record.lines = 0;
        record.fadeStep = -1;
        stopFadeTimer(record, index);
        record.fadeActive = false;
    }
}

void resetOpponentScores() {
    ClientState& s = clientState();
    for (int32_t index = 0; index < s.opponentCount; ++index) {
        s.opponents[index].gamesWon = 0;
        s.opponents[index].lines = 0;
    }
}
