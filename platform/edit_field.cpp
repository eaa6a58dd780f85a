// The single-line edit field's text model.
#include "platform/edit_field.h"

#include <algorithm>

#include "core/cp1252.h"

namespace {

int32_t textLength(const EditField& field) {
    return int32_t(field.text.size());
}

// Indices run from 0 to the text's size, because the caret may also stand after the last byte.
int32_t clampIndex(const EditField& field, int32_t index) {
    return std::clamp(index, 0, textLength(field));
}

// Erases the bytes from the selection's start up to its end and puts caret and anchor at the
// start. With nothing selected it erases no bytes, and the caret stays where it was.
void removeSelection(EditField& field) {
    int32_t start = editSelectionStart(field);
    field.text.erase(size_t(start), size_t(editSelectionEnd(field) - start));
    field.caret = start;
    field.anchor = start;
}

// C0 controls, DEL and the C1 controls are never inserted.
bool isControlCharacter(uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

}  // namespace

void editSetText(EditField& field, const std::string& text) {
    // Keeps only the bytes before the first NUL. For "ab\0c" the field holds "ab"; without a NUL,
    // find gives npos and the whole text is kept.
    field.text = text.substr(0, text.find('\0'));
    field.caret = 0;
    field.anchor = 0;
    field.scroll = 0;
}

void editSelect(EditField& field, int32_t start, int32_t end) {
    // Any negative end, not only -1, selects up to the end of the text.
    if (end < 0) {
        end = textLength(field);
    }
    field.anchor = clampIndex(field, start);
    field.caret = clampIndex(field, end);
}

bool editHasSelection(const EditField& field) {
    return field.caret != field.anchor;
}

int32_t editSelectionStart(const EditField& field) {
    return std::min(field.caret, field.anchor);
}

int32_t editSelectionEnd(const EditField& field) {
    return std::max(field.caret, field.anchor);
}

bool editTypeCharacter(EditField& field, uint32_t codePoint) {
    if (isControlCharacter(codePoint)) {
        return false;
    }
    int byte = unicodeToCp1252(codePoint);
    // A result of zero or below inserts nothing and leaves the field as it was.
    if (byte <= 0) {
        return false;
    }
    // The selection is removed first, so the new byte goes in at the selection's start.
    removeSelection(field);
    field.text.insert(field.text.begin() + field.caret, char(byte));
    field.caret += 1;
    field.anchor = field.caret;
    return true;
}

bool editBackspace(EditField& field) {
    if (editHasSelection(field)) {
        removeSelection(field);
        return true;
    }
    if (field.caret == 0) {
        return false;
    }
    field.text.erase(size_t(field.caret - 1), 1);
    field.caret -= 1;
    field.anchor = field.caret;
    return true;
}

bool editDelete(EditField& field) {
    if (editHasSelection(field)) {
        removeSelection(field);
        return true;
    }
    if (field.caret >= textLength(field)) {
        return false;
    }
    // Delete keeps the caret where it is. The anchor already equals the caret here, since there is
    // no selection.
    field.text.erase(size_t(field.caret), 1);
    return true;
}

void editMoveCaret(EditField& field, CaretMove move, Selection selection) {
    int32_t target = field.caret;
    switch (move) {
    case CaretMove::Left:
        // Without Shift a selection collapses to its left end.
        target = selection == Selection::Collapse && editHasSelection(field) ? editSelectionStart(field)
                                                                             : field.caret - 1;
        break;
    case CaretMove::Right:
        // With Extend the caret moves one byte from where it is, and the anchor stays put.
        target = selection == Selection::Collapse && editHasSelection(field) ? editSelectionEnd(field)
                                                                             : field.caret + 1;
        break;
    case CaretMove::Home:
        target = 0;
        break;
    case CaretMove::End:
        target = textLength(field);
        break;
    }
    // Targets out of range, such as -1 for Left at index 0, are clamped there.
    editPlaceCaret(field, target, selection);
}

void editPlaceCaret(EditField& field, int32_t index, Selection selection) {
    // With Extend the anchor stays, so the selection stretches from the anchor to the new caret.
    field.caret = clampIndex(field, index);
    if (selection == Selection::Collapse) {
        field.anchor = field.caret;
    }
}

int32_t editCaretX(const EditField& field, int32_t index, TextWidthFunction width) {
    index = clampIndex(field, index);
    return width(field.text.substr(0, size_t(index))) - field.scroll;
}

int32_t editIndexAt(const EditField& field, int32_t x, TextWidthFunction width) {
    int32_t target = x + field.scroll;
    int32_t previous = 0;
    // Measures each prefix in turn, so a click near the end calls width once per byte. If the
    // first character is 6 pixels wide, target 2 gives index 0, while target 4 and the tie target
    // 3 give index 1.
    for (int32_t index = 1; index <= textLength(field); ++index) {
        int32_t next = width(field.text.substr(0, size_t(index)));
        if (target < next) {
            // Nearer to which edge of this character?
            return target - previous < next - target ? index - 1 : index;
        }
        previous = next;
    }
    // Points past the text's right edge give the end index.
    return textLength(field);
}

void editScrollToCaret(EditField& field, int32_t visibleWidth, TextWidthFunction width) {
    if (visibleWidth < 1) {
        visibleWidth = 1;
    }
    int32_t caretX = width(field.text.substr(0, size_t(clampIndex(field, field.caret))));
    if (caretX < field.scroll) {
        field.scroll = caretX;
    } else if (caretX >= field.scroll + visibleWidth) {
        // Puts the caret on the last visible pixel. With caretX 120, scroll 0 and visibleWidth
        // 100, scroll becomes 21 and the caret is drawn at x 99.
        field.scroll = caretX - visibleWidth + 1;
    }
    // Never leave blank space at the right while text is scrolled out at the left.
    int32_t total = width(field.text);
    // Text narrower than the field gives a maximum of 0, so it is never scrolled.
    int32_t maximum = std::max(0, total - visibleWidth + 1);
    field.scroll = std::clamp(field.scroll, 0, maximum);
}
