// The edit field's text model on its own, with a fixed-width font: no
// window, no platform calls.
#include <gtest/gtest.h>

#include <string>

#include "platform/edit_field.h"

namespace {

// A font of 10 pixels per character.
int32_t tenPerCharacter(const std::string& text) {
    return int32_t(text.size()) * 10;
}

TEST(EditFieldModel, SelectionReplacementAndCaretMoves) {
    EditField field{};
    editSetText(field, "hello");
    EXPECT_EQ(field.caret, 0);
    editSelect(field, 0, -1);
    EXPECT_EQ(field.caret, 5);
    EXPECT_TRUE(editHasSelection(field));
    EXPECT_TRUE(editTypeCharacter(field, 'J'));
    EXPECT_EQ(field.text, "J");
    EXPECT_FALSE(editHasSelection(field));
    EXPECT_FALSE(editTypeCharacter(field, 0x263A));  // not in Windows-1252
    EXPECT_FALSE(editTypeCharacter(field, 0x1B));
    EXPECT_EQ(field.text, "J");
    editSelect(field, 7, 99);  // clamped
    EXPECT_EQ(field.caret, 1);
    EXPECT_EQ(field.anchor, 1);
    EXPECT_FALSE(editDelete(field));
    EXPECT_TRUE(editBackspace(field));
    EXPECT_FALSE(editBackspace(field));
    editSetText(field, std::string("ab\0cd", 5));
    EXPECT_EQ(field.text, "ab");
}

TEST(EditFieldModel, IndexAtPicksTheNearerEdge) {
    EditField field{};
    editSetText(field, "abcd");
    struct Case {
        int32_t x;
        int32_t index;
    };
    for (Case c : {Case{-5, 0}, Case{0, 0}, Case{4, 0}, Case{6, 1}, Case{25, 3}, Case{39, 4}, Case{400, 4}}) {
        EXPECT_EQ(editIndexAt(field, c.x, tenPerCharacter), c.index) << "x " << c.x;
    }
    field.scroll = 20;
    EXPECT_EQ(editIndexAt(field, 0, tenPerCharacter), 2);
}

TEST(EditFieldModel, ScrollFollowsTheCaret) {
    EditField field{};
    editSetText(field, "0123456789");  // 100 pixels
    editMoveCaret(field, CaretMove::End, Selection::Collapse);
    editScrollToCaret(field, 50, tenPerCharacter);
    EXPECT_EQ(field.scroll, 51);  // caret at 100 shows at x 49
    editMoveCaret(field, CaretMove::Left, Selection::Collapse);
    editScrollToCaret(field, 50, tenPerCharacter);
    EXPECT_EQ(field.scroll, 51);  // still visible: no scrolling
    editPlaceCaret(field, 3, Selection::Collapse);
    editScrollToCaret(field, 50, tenPerCharacter);
    EXPECT_EQ(field.scroll, 30);
    // Deleting text never leaves the field scrolled past the text's end.
    field.text = "012345";
    editPlaceCaret(field, 6, Selection::Collapse);
    field.scroll = 40;
    editScrollToCaret(field, 50, tenPerCharacter);
    EXPECT_EQ(field.scroll, 11);
    field.text = "01";
    editPlaceCaret(field, 2, Selection::Collapse);
    editScrollToCaret(field, 50, tenPerCharacter);
    EXPECT_EQ(field.scroll, 0);
}

}  // namespace
