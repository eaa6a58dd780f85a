// Writes the seed corpus of the bot_planner fuzz target: boards and falling
// pieces from games the bot plays on the real engine, in the target's input
// format (see fuzzing/bot_planner.cpp).
//
//   bot_planner_seeds [FOLDER]        (default fuzzing/corpus/bot_planner)
//
// Each game is played as kobalbot plays: botStep on a clock of its own, one
// millisecond a pass, with the fall tick at the game's speed level moving the
// piece meanwhile, so the bot meets pieces that gravity took down and re-plans
// from there. Garbage rows arrive in bursts of 1 to 4 as received attacks do
// and are inserted at the next landing; one game is in fun mode (the start
// patterns and single fun blocks). From every game a spread of moments is
// kept: the first pieces, a quarter, half and three quarters through, the
// highest stack, the most holes, the last pieces before the loss, and the
// piece at the loss, which does not fit where it is (it could not appear, or
// garbage pushed the stack into it).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bot/evaluate.h"
#include "bot/player.h"
#include "core/client_state.h"
#include "core/random.h"
#include "engine/fall.h"
#include "engine/landing.h"
#include "engine/piece.h"
#include "platform/console.h"

namespace {

constexpr size_t HEADER_SIZE = 8;

struct Moment {
    Board board;
    PieceState piece;
    int32_t nextType;
    bool usePreview;
    int32_t previewCandidates;
    Moves moves;
};

struct Game {
    const char* name;
    uint32_t seed;
    int32_t strength;
    int32_t speedLevel;
    bool funMode;
    int32_t attackEvery;  // pieces between two received attacks
};

// The bytes of the target's input.
std::vector<uint8_t> encode(const Moment& m) {
    std::vector<uint8_t> bytes(HEADER_SIZE + BOARD_COLUMNS * BOARD_ROWS);
    bytes[0] = uint8_t(m.piece.type);
    bytes[1] = uint8_t(m.piece.rotation);
    bytes[2] = uint8_t(m.piece.x + 4);
    bytes[3] = uint8_t(m.piece.y + 2);
    bytes[4] = uint8_t(m.nextType < 0 ? 7 : m.nextType);
    bytes[5] = uint8_t((m.usePreview ? 1 : 0) | (m.moves == Moves::Simple ? 2 : 0));
    bytes[6] = uint8_t(m.previewCandidates);
    bytes[7] = 8;  // a short list of eight
    for (int32_t row = 0; row < BOARD_ROWS; ++row) {
        for (int32_t column = 0; column < BOARD_COLUMNS; ++column) {
            bytes[HEADER_SIZE + size_t(row * BOARD_COLUMNS + column)] = m.board.cells[column * BOARD_ROWS + row];
        }
    }
    return bytes;
}

int32_t stackHeight(const Board& board) {
    for (int32_t row = 0; row < BOARD_ROWS; ++row) {
        for (int32_t column = 0; column < BOARD_COLUMNS; ++column) {
            if (board.cells[column * BOARD_ROWS + row] != EMPTY_CELL) return BOARD_ROWS - row;
        }
    }
    return 0;
}

double holes(const Board& board) {
    double features[FEATURE_COUNT];
    boardFeatures(board, features);
    return features[FEATURE_HOLES];
}

Moment snapshot(const BotPlayer& bot, Moves moves) {
    const ClientState& s = clientState();
    return Moment{s.board, s.currentPiece, s.nextPiece.type, bot.planner.usePreview, bot.planner.previewCandidates,
                  moves};
}

// Plays one game to its loss; the moments at which the bot planned a piece
// (plans), the first moment each piece was below the top (falls), and the
// moment of the loss.
void play(const Game& game, std::vector<Moment>& plans, std::vector<Moment>& falls, Moment& lost) {
    resetClientState();
    ClientState& s = clientState();
    seedRandom(game.seed);
    s.speedLevel = game.speedLevel;
    s.funMode = game.funMode;
    startBotPlayer(paceForStrength(game.strength), game.seed, PieceLog::Off);
    BotPlayer& bot = botPlayer();
    consoleCaptureBegin();  // the bot's and the engine's console lines
    startOwnGame();
    botGameStarted();

    const int32_t bursts[] = {1, 2, 1, 4, 3, 2};
    int32_t attacks = 0;
    uint64_t now = 0;
    uint64_t nextFall = fallDelayMs(s.speedLevel);
    Board before = s.board;
    int32_t planned = 0;
    bool fallKept = false;
    while (s.playing && bot.piecesPlayed < 2000) {
        now += 1;
        if (now >= nextFall) {
            fallTick();
            nextFall = now + fallDelayMs(s.speedLevel);
        }
        if (!s.playing) break;
        Moment moment = snapshot(bot, plans.size() % 3 == 2 ? Moves::Simple : Moves::All);
        botStep(now);
        if (bot.piecesPlayed != planned) {
            planned = bot.piecesPlayed;
            plans.push_back(moment);
            fallKept = false;
            if (planned % game.attackEvery == 0) {
                if (game.funMode && attacks % 2 == 1) {
                    s.pendingFunBlocks += 1;
                } else {
                    s.pendingLines += bursts[attacks % 6];
                }
                attacks += 1;
            }
        } else if (!fallKept && moment.piece.y > SPAWN_Y + 2) {
            falls.push_back(moment);  // gravity or the keys took the piece down
            fallKept = true;
        }
        if (std::memcmp(before.cells, s.board.cells, sizeof before.cells) != 0) {
            // A landing: the next piece gets a full period before its first tick.
            before = s.board;
            nextFall = now + fallDelayMs(s.speedLevel);
        }
    }
    lost = snapshot(bot, Moves::All);
    consoleCaptureEnd();
}

bool write(const std::filesystem::path& path, const Moment& moment) {
    std::vector<uint8_t> bytes = encode(moment);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path folder = argc > 1 ? argv[1] : "fuzzing/corpus/bot_planner";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        fprintf(stderr, "bot_planner_seeds: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    const Game games[] = {
        {"full_strength", 11, 5, 9, false, 9},
        {"good_human", 22, 3, 6, false, 8},
        {"beginner", 33, 1, 3, false, 12},
        {"fun_mode", 44, 4, 8, true, 7},
    };
    int32_t written = 0;
    for (const Game& game : games) {
        std::vector<Moment> plans;
        std::vector<Moment> falls;
        Moment lost{};
        play(game, plans, falls, lost);
        if (plans.size() < 8) {
            fprintf(stderr, "bot_planner_seeds: game %s ended after %zu pieces\n", game.name, plans.size());
            return 1;
        }
        std::vector<std::pair<std::string, Moment>> kept;
        auto at = [&](double share) { return plans[size_t(share * double(plans.size() - 1))]; };
        kept.emplace_back("first", plans[0]);
        kept.emplace_back("quarter", at(0.25));
        kept.emplace_back("half", at(0.5));
        kept.emplace_back("three_quarters", at(0.75));
        auto highest = std::max_element(plans.begin(), plans.end(), [](const Moment& a, const Moment& b) {
            return stackHeight(a.board) < stackHeight(b.board);
        });
        kept.emplace_back("highest_stack", *highest);
        auto holey = std::max_element(plans.begin(), plans.end(),
                                      [](const Moment& a, const Moment& b) { return holes(a.board) < holes(b.board); });
        kept.emplace_back("most_holes", *holey);
        kept.emplace_back("before_loss_2", plans[plans.size() - 2]);
        kept.emplace_back("before_loss_1", plans.back());
        if (!falls.empty()) kept.emplace_back("falling_early", falls[falls.size() / 5]);
        if (falls.size() > 1) kept.emplace_back("falling_late", falls[falls.size() * 4 / 5]);
        kept.emplace_back("at_the_loss", lost);
        for (const auto& [moment, state] : kept) {
            std::filesystem::path path = folder / (std::string(game.name) + "_" + moment);
            if (!write(path, state)) {
                fprintf(stderr, "bot_planner_seeds: cannot write %s\n", path.c_str());
                return 1;
            }
            ++written;
        }
        printf("%s: %zu pieces, highest stack %d rows, most holes %.0f\n", game.name, plans.size(),
               stackHeight(highest->board), holes(holey->board));
    }
    printf("%d seeds in %s\n", written, folder.c_str());
    return 0;
}
