// What a server accepts from a client (wire/payloads.h): the shapes the
// client's senders and engine produce, and the reasons kobalserv logs for
// the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/payloads.h"
#include "wire/wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One row of the table: the opcode and payload handed to clientPayloadError, and the text it must
// return; what is streamed with any failure so the row can be found.
struct Case {
    const char* what;
    int opcode;
    Bytes payload;
    const char* error;  // nullptr: accepted
};

// Payloads of a given length made of one byte, for the boundary rows such as a 16-byte nick, a
// 253-byte chat or 21 cleared rows.
Bytes repeated(size_t count, uint8_t byte) { return Bytes(count, byte); }

// Count copies of the triple column 9, row 19, code 8, the highest value each field accepts (the
// rejection rows show the column first, then the row, then the code); triples(84) gives 252 bytes.
Bytes triples(size_t count) {
    Bytes bytes;
    for (size_t i = 0; i < count; ++i) bytes.insert(bytes.end(), {9, 19, 8});
    return bytes;
}

// Each row is checked twice: the error text, and whether the opcode has a client shape at all, so
// a rejected payload still counts as a message clients send.
TEST(ClientPayloads, AcceptTheShapesClientsSendAndNameWhatIsWrong) {
    const Case cases[] = {
        {"nick of 1", MSG_NICK, {'A'}, nullptr},
        {"nick of 15, high bytes", MSG_NICK, {'A', 0xE4, 0x80, 0xFF, 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o'}, nullptr},
        {"nick empty", MSG_NICK, {}, "a nick has 1 to 15 bytes"},
        {"nick of 16", MSG_NICK, repeated(16, 'A'), "a nick has 1 to 15 bytes"},
        {"nick with a C0 byte", MSG_NICK, {'A', 0x1F}, "control bytes in the nick"},
        {"nick with DEL", MSG_NICK, {0x7F}, "control bytes in the nick"},
        {"version", MSG_VERSION, {1, 0, 2}, nullptr},
        {"version of 2", MSG_VERSION, {1, 0}, "Version carries 3 bytes"},
        {"new game", MSG_NEW_GAME, {}, nullptr},
        {"pause with a byte", MSG_PAUSE, {0}, "carries no payload"},
        {"lost with a byte", MSG_LOST, {1}, "carries no payload"},
        {"level 1", MSG_LEVEL, {1}, nullptr},
        {"level 9", MSG_LEVEL, {9}, nullptr},
        {"level 0", MSG_LEVEL, {0}, "Level carries one byte 1..9"},
        {"level 10", MSG_LEVEL, {10}, "Level carries one byte 1..9"},
        {"level of 2 bytes", MSG_LEVEL, {5, 5}, "Level carries one byte 1..9"},
        {"mode 3", MSG_MODE, {3}, nullptr},
        {"mode 4", MSG_MODE, {4}, "Mode carries one byte 0..3"},
        {"mode empty", MSG_MODE, {}, "Mode carries one byte 0..3"},
        {"lines 20", MSG_LINES, {20}, nullptr},
        {"lines 0", MSG_LINES, {0}, "Lines carries one count 1..20"},
        {"lines 21", MSG_LINES, {21}, "Lines carries one count 1..20"},
        {"kill 127", MSG_KILL_REQUEST, {127}, nullptr},
        {"kill 0", MSG_KILL_REQUEST, {0}, "KillRequest carries one player number 1..127"},
        {"kill -1", MSG_KILL_REQUEST, {0xFF}, "KillRequest carries one player number 1..127"},
        {"cells: the last of each range", MSG_CELL_CHANGES, triples(1), nullptr},
        {"cells: 84 triples", MSG_CELL_CHANGES, triples(84), nullptr},
        {"cells empty", MSG_CELL_CHANGES, {}, "not a list of triples"},
        {"cells not triples", MSG_CELL_CHANGES, {1, 1, 1, 2}, "not a list of triples"},
        {"column 10 in the second triple", MSG_CELL_CHANGES, {0, 0, 0, 10, 0, 0}, "column outside 0..9"},
        {"row 20", MSG_CELL_CHANGES, {0, 20, 0}, "row outside 0..19"},
        {"code 9", MSG_CELL_CHANGES, {0, 0, 9}, "cell code outside 0..8"},
        {"rows 0 and 19", MSG_ROWS_CLEARED, {0, 19}, nullptr},
        {"20 rows", MSG_ROWS_CLEARED, repeated(20, 19), nullptr},
        {"no rows", MSG_ROWS_CLEARED, {}, "not 1 to 20 rows"},
        {"21 rows", MSG_ROWS_CLEARED, repeated(21, 0), "not 1 to 20 rows"},
        {"row 20 cleared", MSG_ROWS_CLEARED, {19, 20}, "row outside 0..19"},
        {"chat of 253", MSG_CHAT, repeated(253, 'x'), nullptr},
        {"chat empty", MSG_CHAT, {}, "chat text empty or with control bytes"},
        {"chat with escape", MSG_CHAT, {0x1B, '[', '2', 'J'}, "chat text empty or with control bytes"},
        {"player joined", MSG_PLAYER_JOINED, {0, 0}, "not a message a client sends"},
        {"you are", MSG_YOU_ARE, {}, "not a message a client sends"},
        {"opcode 13", 13, {}, "not a message a client sends"},
        {"opcode 0", 0, {}, "not a message a client sends"},
    };
    // The one error text that marks an opcode clients never send, as opposed to a bad payload for
    // a real one.
    const std::string noClientMessage = "not a message a client sends";
    for (const Case& c : cases) {
        const char* error = clientPayloadError(c.opcode, c.payload.data(), c.payload.size());
        // Both sides become std::string so texts are compared rather than pointers, with
        // "accepted" standing in for nullptr so a failure prints both texts readably.
        EXPECT_EQ(std::string(error ? error : "accepted"), std::string(c.error ? c.error : "accepted")) << c.what;
        // The nullptr test comes first because comparing a null char pointer with a std::string is
        // not allowed; e.g. "level 0" is rejected yet MSG_LEVEL has a shape, while "opcode 13" has
        // none.
        bool sentByClients = c.error == nullptr || c.error != noClientMessage;
        EXPECT_EQ(clientPayloadShape(c.opcode) != nullptr, sentByClients) << c.what;
    }
}

// The mode byte's flags, including bytes above 127, which the table expects to decode as negative
// numbers (0xFD, i.e. -3, gives speed without fun).
TEST(ModeByte, BitZeroIsFunBitOneIsSpeed) {
    struct ModeCase {
        uint8_t byte;
        bool fun;
        bool speed;
    };
    // Above 127 the byte is a negative number read by remainder and division.
    const ModeCase cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true},
                              {7, true, true},   {0xFF, false, false}, {0xFE, false, true}, {0xFD, false, true},
                              {0xFC, false, false}};
    // Each byte's flags are checked separately so a failure names the byte as a number rather than
    // as a raw character.
    for (const ModeCase& c : cases) {
        GameMode mode = decodeMode(c.byte);
        EXPECT_EQ(mode.fun, c.fun) << int(c.byte);
        EXPECT_EQ(mode.speed, c.speed) << int(c.byte);
    }
    // Round trip only over 0..MAX_MODE: the table shows 7 decoding to the same flags as 3, and
    // 0xFE to the same as 2, so those bytes cannot come back unchanged.
    for (uint8_t byte = 0; byte <= MAX_MODE; ++byte) EXPECT_EQ(encodeMode(decodeMode(byte)), byte);
}

}  // namespace
