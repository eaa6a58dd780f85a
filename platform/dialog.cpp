// The dialog manager: controls, focus, keyboard and mouse, painting and the
// modal loop. One record per open dialog, found by its window.
#include "platform/dialog.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/surface.h"
#include "platform/text.h"

namespace {

// --- Records ----------------------------------------------------------------

struct DialogItem {
    // Points into the template's item array (set in createDialog), so that array must outlive the
    // dialog.
    const DialogItemTemplate* source;
    // Computed once from dialog units at creation.
    Rect rect;       // client pixels, right and bottom exclusive
    EditField edit;  // edit fields only
};

// State of one open dialog: allocated in createDialog and deleted in runDialog, which also takes
// it out of openDialogs.
struct Dialog {
    Window* window;
    // The caller's procedure; dialogWindowProc calls it only for messages that the dialog does not
    // consume itself.
    WindowProc procedure;
    std::vector<DialogItem> items;
    // Stays -1 until the first WM_ACTIVATE tabs in, or until setDialogFocus moves it.
    int32_t focus;          // index into items, -1: none
    bool ended;             // endDialog was called (or the window is gone)
    // Read only while ended is set; runDialog returns 0 if its loop stopped without it.
    intptr_t result;        // the value of the first endDialog
    bool destroyed;         // WM_DESTROY has run: the window is gone
    int32_t mouseButton;    // button item held down by the mouse, -1: none
    bool mouseInside;       // the pointer is over that button
    bool mouseSelecting;    // the mouse went down in the focused edit field and is held
    bool spaceDown;         // Space went down on the focused button
    bool shiftHeld;
    bool controlHeld;
    bool altHeld;           // with Ctrl: AltGr, which types (see character)
};

// Open dialogs; a modal dialog may in principle open another.
std::vector<Dialog*>& openDialogs() {
    // Holds owning pointers; runDialog deletes each one after erasing it.
    static std::vector<Dialog*> dialogs;
    return dialogs;
}

// Linear search; nullptr for a window that is no dialog, or one whose record runDialog has already
// removed.
Dialog* findDialog(const Window* window) {
    for (Dialog* dialog : openDialogs()) {
        if (dialog->window == window) {
            return dialog;
        }
    }
    return nullptr;
}

// Template order, so with duplicate ids the first item wins; -1 when none has the id.
int32_t findItem(const Dialog& dialog, int32_t id) {
    for (size_t index = 0; index < dialog.items.size(); ++index) {
        if (dialog.items[index].source->id == id) {
            return int32_t(index);
        }
    }
    return -1;
}

// The bounds test makes a focus or mouseButton of -1 simply not match.
bool isKind(const Dialog& dialog, int32_t index, ControlKind kind) {
    return index >= 0 && index < int32_t(dialog.items.size()) && dialog.items[size_t(index)].source->kind == kind;
}

// --- Geometry ---------------------------------------------------------------------

constexpr int32_t EDIT_BORDER = 2;   // sunken frame, two pixels each side
constexpr int32_t EDIT_MARGIN = 2;   // between the frame and the text

// An edit field's text is one line: bytes a settings file may have put
// there, "\r\n" among them, do not break it.
int32_t fontTextWidth(const std::string& text) {
    // Passed as the width callback to the edit-field functions, so caret, scroll and hit-testing
    // all measure with the dialog font.
    return measureTextLine(text.c_str());
}

// The area the edit field's text is drawn in.
Rect editTextArea(const DialogItem& item) {
    // For a rect {10, 20, 110, 40} this gives {14, 22, 106, 38}: the frame on all sides, plus the
    // margin left and right only.
    return Rect{item.rect.left + EDIT_BORDER + EDIT_MARGIN, item.rect.top + EDIT_BORDER,
                item.rect.right - EDIT_BORDER - EDIT_MARGIN, item.rect.bottom - EDIT_BORDER};
}

int32_t editTextTop(const DialogItem& item) {
    // Centres one text line vertically: a rect 20 high with a line height of 14 gives top + 3.
    return item.rect.top + (item.rect.bottom - item.rect.top - textLineHeight()) / 2;
}

void invalidateItem(Dialog& dialog, int32_t index) {
    // Nothing is invalidated once the window is gone, or for an index of -1.
    if (!dialog.destroyed && index >= 0 && index < int32_t(dialog.items.size())) {
        invalidateRect(dialog.window, &dialog.items[size_t(index)].rect);
    }
}

// Every change to an edit field's text, caret or selection goes through here: first the scroll
// keeps the caret inside the text area's width, then the field repaints.
void editChanged(Dialog& dialog, int32_t index) {
    DialogItem& item = dialog.items[size_t(index)];
    Rect area = editTextArea(item);
    editScrollToCaret(item.edit, area.right - area.left, fontTextWidth);
    invalidateItem(dialog, index);
}

// --- Focus and commands -------------------------------------------------------------

void moveFocus(Dialog& dialog, int32_t index) {
    // Same item: nothing is repainted and a held Space stays down.
    if (index == dialog.focus) {
        return;
    }
    // Both the old and the new item repaint so the focus mark moves. Clearing spaceDown means a
    // Space pressed on one button cannot fire another button when it is released.
    invalidateItem(dialog, dialog.focus);
    dialog.spaceDown = false;
    dialog.focus = index;
    invalidateItem(dialog, index);
}

enum class TabOrder { Forward, Backward };

// Tab and Shift+Tab: the next control with a tab stop, in template order
// (Forward) or against it (Backward), wrapping around. An edit field reached
// this way gets its text selected.
void tabFocus(Dialog& dialog, TabOrder order) {
    // At most count steps. With no tab stop, or no items, the focus stays as it was. From a focus
    // of -1, Forward reaches item 0 first and Backward reaches the last item.
    int32_t count = int32_t(dialog.items.size());
    int32_t index = dialog.focus;
    for (int32_t step = 0; step < count; ++step) {
        // With 4 items: Forward from 3 wraps to 0, and Backward from 0 wraps to 3.
        index = order == TabOrder::Backward ? (index <= 0 ? count - 1 : index - 1) : (index + 1) % count;
        if (dialog.items[size_t(index)].source->tabStop) {
            moveFocus(dialog, index);
            if (isKind(dialog, index, ControlKind::EditField)) {
                // The same whole-text selection that Ctrl+A makes.
                editSelect(dialog.items[size_t(index)].edit, 0, -1);
                editChanged(dialog, index);
            }
            return;
        }
    }
}

// Sends the command of a control id; the procedure may end or destroy the dialog.
void sendCommand(Dialog& dialog, int32_t id) {
    // Only the low 16 bits of the id travel in wParam: 0x12345 arrives as 0x2345. The record stays
    // allocated until runDialog returns, even if the procedure ends the dialog here.
    sendEvent(dialog.window, WM_COMMAND, uintptr_t(uint32_t(id) & 0xFFFF), 0);
}

// The first default push button in template order, -1 when there is none.
int32_t defaultButton(const Dialog& dialog) {
    for (size_t index = 0; index < dialog.items.size(); ++index) {
        const DialogItemTemplate& source = *dialog.items[index].source;
        if (source.kind == ControlKind::PushButton && source.defaultButton) {
            return int32_t(index);
        }
    }
    return -1;
}

// --- Keyboard ---------------------------------------------------------------------

void keyDown(Dialog& dialog, uint32_t key) {
    // The dialog keeps its own record of held modifiers, because key handling below depends on
    // Shift, Ctrl and AltGr.
    switch (key) {
    case VK_SHIFT:
        dialog.shiftHeld = true;
        return;
    case VK_CONTROL:
        dialog.controlHeld = true;
        return;
    case VK_MENU:  // Alt going down while Ctrl is held (not a system key then)
        dialog.altHeld = true;
        return;
    case VK_TAB:
        tabFocus(dialog, dialog.shiftHeld ? TabOrder::Backward : TabOrder::Forward);
        return;
    case VK_RETURN: {
        // A focused push button wins, then the default button; with neither, IDOK is still sent.
        int32_t target = isKind(dialog, dialog.focus, ControlKind::PushButton) ? dialog.focus : defaultButton(dialog);
        sendCommand(dialog, target >= 0 ? dialog.items[size_t(target)].source->id : IDOK);
        return;
    }
    case VK_ESCAPE:
        sendCommand(dialog, IDCANCEL);
        return;
    default:
        break;
    }

    // On a push button Space only shows it pressed; keyUp sends the command. Auto-repeat does not
    // repaint again, and any other key does nothing.
    if (isKind(dialog, dialog.focus, ControlKind::PushButton)) {
        if (key == VK_SPACE && !dialog.spaceDown) {
            dialog.spaceDown = true;
            invalidateItem(dialog, dialog.focus);
        }
        return;
    }
    // Static text or no focus: other keys are ignored.
    if (!isKind(dialog, dialog.focus, ControlKind::EditField)) {
        return;
    }
    EditField& edit = dialog.items[size_t(dialog.focus)].edit;
    // With Shift the caret moves and the selection grows; without it the selection collapses.
    Selection selection = dialog.shiftHeld ? Selection::Extend : Selection::Collapse;
    switch (key) {
    case VK_BACK:
        editBackspace(edit);
        break;
    case VK_DELETE:
        editDelete(edit);
        break;
    case VK_LEFT:
        editMoveCaret(edit, CaretMove::Left, selection);
        break;
    case VK_RIGHT:
        editMoveCaret(edit, CaretMove::Right, selection);
        break;
    case VK_HOME:
        editMoveCaret(edit, CaretMove::Home, selection);
        break;
    case VK_END:
        editMoveCaret(edit, CaretMove::End, selection);
        break;
    case 'A':
        // Only Ctrl+A is a command here; typing the letter arrives through character instead.
        if (!dialog.controlHeld) {
            return;
        }
        editSelect(edit, 0, -1);
        break;
    default:
        // Unhandled keys leave without editChanged, so nothing repaints.
        return;
    }
    editChanged(dialog, dialog.focus);
}

// A system key (one pressed or released with Alt) commands nothing in a
// dialog; Shift and Ctrl going down or up with Alt held are held or let go
// all the same.
void systemKey(Dialog& dialog, uint32_t key, bool down) {
    if (key == VK_SHIFT) {
        dialog.shiftHeld = down;
    } else if (key == VK_CONTROL) {
        dialog.controlHeld = down;
    } else if (key == VK_MENU) {
        dialog.altHeld = down;
    }
}

void keyUp(Dialog& dialog, uint32_t key) {
    if (key == VK_SHIFT) {
        dialog.shiftHeld = false;
    } else if (key == VK_CONTROL) {
        dialog.controlHeld = false;
    } else if (key == VK_MENU) {
        dialog.altHeld = false;
    } else if (key == VK_SPACE && dialog.spaceDown) {
        // Fires only if Space went down on this same button, since moveFocus clears spaceDown when
        // the focus moves.
        dialog.spaceDown = false;
        invalidateItem(dialog, dialog.focus);
        if (isKind(dialog, dialog.focus, ControlKind::PushButton)) {
            sendCommand(dialog, dialog.items[size_t(dialog.focus)].source->id);
        }
    }
}

// A character typed while Ctrl is held is no text (a shortcut's), unless
// Alt is held too: Windows sends AltGr, which types '@', '\' or the euro sign
// on many keyboards, as Ctrl and Alt together.
void character(Dialog& dialog, uint32_t codePoint) {
    // Static text and push buttons take no characters.
    if (!isKind(dialog, dialog.focus, ControlKind::EditField) || (dialog.controlHeld && !dialog.altHeld)) {
        return;
    }
    // editTypeCharacter reports whether the field changed; only then does it scroll and repaint.
    if (editTypeCharacter(dialog.items[size_t(dialog.focus)].edit, codePoint)) {
        editChanged(dialog, dialog.focus);
    }
}

// --- Mouse ------------------------------------------------------------------------

int32_t pointX(intptr_t lParam) {
    // The low word is read as signed, so a point left of the client area gives a negative value:
    // 0xFFFE becomes -2.
    return int16_t(uint16_t(uintptr_t(lParam) & 0xFFFF));
}

int32_t pointY(intptr_t lParam) {
    // The high word, read as signed in the same way.
    return int16_t(uint16_t((uintptr_t(lParam) >> 16) & 0xFFFF));
}

void placeCaretAt(Dialog& dialog, int32_t index, int32_t x, Selection selection) {
    DialogItem& item = dialog.items[size_t(index)];
    // x is made relative to the text area's left edge before it is mapped to a text position.
    int32_t position = editIndexAt(item.edit, x - editTextArea(item).left, fontTextWidth);
    editPlaceCaret(item.edit, position, selection);
    editChanged(dialog, index);
}

void mouseDown(Dialog& dialog, int32_t x, int32_t y) {
    // The first item under the point in template order, skipping static text. A click on empty
    // face changes nothing.
    for (size_t index = 0; index < dialog.items.size(); ++index) {
        const DialogItem& item = dialog.items[index];
        if (!contains(item.rect, x, y) || item.source->kind == ControlKind::StaticText) {
            continue;
        }
        moveFocus(dialog, int32_t(index));
        if (item.source->kind == ControlKind::EditField) {
            // Starts a drag selection that mouseMove extends; Shift+click extends the existing
            // selection.
            dialog.mouseSelecting = true;
            placeCaretAt(dialog, int32_t(index), x, dialog.shiftHeld ? Selection::Extend : Selection::Collapse);
        } else {
            // A button only looks pressed here; its command waits for the release in mouseUp.
            dialog.mouseButton = int32_t(index);
            dialog.mouseInside = true;
            invalidateItem(dialog, int32_t(index));
        }
        return;
    }
}

void mouseMove(Dialog& dialog, int32_t x, int32_t y) {
    // The drag extends only while the focused item is still an edit field.
    if (dialog.mouseSelecting && isKind(dialog, dialog.focus, ControlKind::EditField)) {
        placeCaretAt(dialog, dialog.focus, x, Selection::Extend);
    }
    if (dialog.mouseButton >= 0) {
        bool inside = contains(dialog.items[size_t(dialog.mouseButton)].rect, x, y);
        // Repaints only when the pointer crosses the button's edge, so the pressed look follows it
        // in and out.
        if (inside != dialog.mouseInside) {
            dialog.mouseInside = inside;
            invalidateItem(dialog, dialog.mouseButton);
        }
    }
}

void mouseUp(Dialog& dialog, int32_t x, int32_t y) {
    // Any release ends a drag selection.
    dialog.mouseSelecting = false;
    int32_t button = dialog.mouseButton;
    if (button < 0) {
        return;
    }
    dialog.mouseButton = -1;
    dialog.mouseInside = false;
    invalidateItem(dialog, button);
    // Released outside the button means no command. The state is cleared first, so a procedure
    // that ends the dialog sees no button held.
    if (contains(dialog.items[size_t(button)].rect, x, y)) {
        sendCommand(dialog, dialog.items[size_t(button)].source->id);
    }
}

// --- Painting -----------------------------------------------------------------------

constexpr Color BLACK = rgb(0, 0, 0);
constexpr Color WHITE = rgb(255, 255, 255);
constexpr Color SHADOW = rgb(160, 160, 160);
constexpr Color DARK_SHADOW = rgb(105, 105, 105);
constexpr Color LIGHT = rgb(227, 227, 227);

void horizontalLine(Surface& surface, int32_t left, int32_t right, int32_t y, Color color) {
    // Fills one pixel row from left up to, but not including, right.
    fillRect(surface, Rect{left, y, right, y + 1}, color);
}

void verticalLine(Surface& surface, int32_t x, int32_t top, int32_t bottom, Color color) {
    fillRect(surface, Rect{x, top, x + 1, bottom}, color);
}

// A one-pixel frame: top and left in one colour, bottom and right in another.
void bevel(Surface& surface, const Rect& rect, Color topLeft, Color bottomRight) {
    // The top and left lines stop one pixel short, so the bottom-right colour owns both far
    // corners. For {0, 0, 10, 5}: the top row covers x 0..8, the bottom row (y 4) covers x 0..9,
    // and the right column is x 9.
    horizontalLine(surface, rect.left, rect.right - 1, rect.top, topLeft);
    verticalLine(surface, rect.left, rect.top, rect.bottom - 1, topLeft);
    horizontalLine(surface, rect.left, rect.right, rect.bottom - 1, bottomRight);
    verticalLine(surface, rect.right - 1, rect.top, rect.bottom, bottomRight);
}

Rect inset(const Rect& rect, int32_t by) {
    return Rect{rect.left + by, rect.top + by, rect.right - by, rect.bottom - by};
}

// Every other pixel of a rectangle's outline: the keyboard focus mark.
void dottedFrame(Surface& surface, const Rect& rect) {
    // Starts at left and top and steps by 2, so the corners are always set.
    for (int32_t x = rect.left; x < rect.right; x += 2) {
        setPixel(surface, x, rect.top, BLACK);
        setPixel(surface, x, rect.bottom - 1, BLACK);
    }
    for (int32_t y = rect.top; y < rect.bottom; y += 2) {
        setPixel(surface, rect.left, y, BLACK);
        setPixel(surface, rect.right - 1, y, BLACK);
    }
}

void drawStaticText(Surface& surface, const DialogItem& item, const Rect& update) {
    // Clipped to both the update area and the item, so the text cannot run past its control.
    Rect clip = intersect(update, item.rect);
    setClipRect(surface, &clip);
    setTextColor(surface, BLACK);
    setTextBackground(surface, DIALOG_FACE_COLOR);
    drawText(surface, item.source->text, item.rect.left, item.rect.top);
}

void drawTextPart(Surface& surface, const std::string& text, int32_t x, int32_t y, Color color, Color background) {
    if (text.empty()) {
        return;
    }
    setTextColor(surface, color);
    setTextBackground(surface, background);
    drawTextLine(surface, text.c_str(), x, y);
}

void drawEditField(Surface& surface, const DialogItem& item, bool focused, const Rect& update) {
    Rect clip = intersect(update, item.rect);
    setClipRect(surface, &clip);
    // Two nested bevels, light at the bottom right, give the sunken frame EDIT_BORDER pixels wide;
    // the white fill begins inside them.
    bevel(surface, item.rect, SHADOW, WHITE);
    bevel(surface, inset(item.rect, 1), DARK_SHADOW, LIGHT);
    fillRect(surface, inset(item.rect, EDIT_BORDER), WHITE);

    Rect area = editTextArea(item);
    // Clipped to the text area so scrolled text never draws over the frame.
    Rect textClip = intersect(clip, area);
    setClipRect(surface, &textClip);
    const EditField& edit = item.edit;
    // Scrolling shifts the start of the text to the left of the area.
    int32_t origin = area.left - edit.scroll;
    int32_t top = editTextTop(item);
    // The selection shows only while the field has the focus.
    int32_t start = focused ? editSelectionStart(edit) : 0;
    int32_t end = focused ? editSelectionEnd(edit) : 0;
    // The text is split at the selection bounds. Without focus both are 0, so everything lands in
    // after and draws in black on white.
    std::string before = edit.text.substr(0, size_t(start));
    std::string selected = edit.text.substr(size_t(start), size_t(end - start));
    std::string after = edit.text.substr(size_t(end));
    // Each part's x comes from the width of the whole prefix before it.
    int32_t selectedX = origin + fontTextWidth(before);
    int32_t afterX = origin + fontTextWidth(edit.text.substr(0, size_t(end)));
    drawTextPart(surface, before, origin, top, BLACK, WHITE);
    drawTextPart(surface, selected, selectedX, top, WHITE, DIALOG_HIGHLIGHT_COLOR);
    drawTextPart(surface, after, afterX, top, BLACK, WHITE);
    if (focused) {
        int32_t caretX = area.left + editCaretX(edit, edit.caret, fontTextWidth);
        // Just inside the text area also at the very end of a scrolled text.
        caretX = std::min(caretX, area.right - 1);
        verticalLine(surface, caretX, top, top + textLineHeight(), BLACK);
    }
}

void drawPushButton(Surface& surface, const DialogItem& item, bool focused, bool pushed, const Rect& update) {
    Rect clip = intersect(update, item.rect);
    setClipRect(surface, &clip);
    Rect face = item.rect;
    // A focused button also gets the black frame, not only the default one.
    if (item.source->defaultButton || focused) {
        // The default button carries an extra black frame.
        bevel(surface, face, BLACK, BLACK);
        face = inset(face, 1);
    }
    if (pushed) {
        bevel(surface, face, SHADOW, SHADOW);
        fillRect(surface, inset(face, 1), DIALOG_FACE_COLOR);
    } else {
        bevel(surface, face, WHITE, BLACK);
        bevel(surface, inset(face, 1), DIALOG_FACE_COLOR, SHADOW);
        fillRect(surface, inset(face, 2), DIALOG_FACE_COLOR);
    }
    // When pushed, the caption moves one pixel right and down, and the face loses its raised
    // bevel.
    int32_t shift = pushed ? 1 : 0;
    // The caption is centred vertically in the same way as editTextTop.
    Rect captionArea{face.left + shift, face.top + (face.bottom - face.top - textLineHeight()) / 2 + shift,
                     face.right + shift, face.bottom};
    setTextColor(surface, BLACK);
    setTextBackground(surface, DIALOG_FACE_COLOR);
    drawTextCentered(surface, item.source->text, captionArea);
    if (focused) {
        // The focus mark sits three pixels inside the face, within the bevels.
        dottedFrame(surface, inset(face, 3));
    }
}

void paintDialog(Dialog& dialog) {
    Rect update;
    Surface* surface = beginPaint(dialog.window, update);
    if (!surface) {
        return;
    }
    // The whole update area is filled with the face colour first; each control then repaints
    // itself inside its own clip.
    fillRect(*surface, update, DIALOG_FACE_COLOR);
    for (size_t index = 0; index < dialog.items.size(); ++index) {
        const DialogItem& item = dialog.items[index];
        bool focused = dialog.focus == int32_t(index);
        switch (item.source->kind) {
        case ControlKind::StaticText:
            drawStaticText(*surface, item, update);
            break;
        case ControlKind::EditField:
            drawEditField(*surface, item, focused, update);
            break;
        case ControlKind::PushButton: {
            // Pressed while the mouse holds it with the pointer inside, or while Space is held on
            // it as the focused item.
            bool pushed = (dialog.mouseButton == int32_t(index) && dialog.mouseInside) || (focused && dialog.spaceDown);
            drawPushButton(*surface, item, focused, pushed, update);
            break;
        }
        }
    }
    // Resets the clip to the update area, which each control's drawing had narrowed.
    setClipRect(*surface, &update);
    endPaint(dialog.window);
}

// --- The window procedure of every dialog ------------------------------------------------

intptr_t dialogWindowProc(Window* window, uint32_t code, uintptr_t wParam, intptr_t lParam) {
    // Messages sent before createDialog registers the record, such as those during createWindow,
    // go to the default procedure.
    Dialog* dialog = findDialog(window);
    if (!dialog) {
        return defaultWindowProc(window, code, wParam, lParam);
    }
    switch (code) {
    // Keyboard and mouse input is consumed here; the procedure never sees it.
    case WM_KEYDOWN:
        keyDown(*dialog, uint32_t(wParam));
        return 0;
    case WM_KEYUP:
        keyUp(*dialog, uint32_t(wParam));
        return 0;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        systemKey(*dialog, uint32_t(wParam), code == WM_SYSKEYDOWN);
        // break, not return: system keys also reach the procedure, and its answer is returned.
        break;
    case WM_CHAR:
        character(*dialog, uint32_t(wParam));
        return 0;
    case WM_LBUTTONDOWN:
        mouseDown(*dialog, pointX(lParam), pointY(lParam));
        return 0;
    case WM_MOUSEMOVE:
        mouseMove(*dialog, pointX(lParam), pointY(lParam));
        return 0;
    case WM_LBUTTONUP:
        mouseUp(*dialog, pointX(lParam), pointY(lParam));
        return 0;
    default:
        break;
    }

    // A nonzero answer from the procedure means it handled the message, which overrides the
    // default painting, focusing and closing below.
    intptr_t handled = dialog->procedure(window, code, wParam, lParam);
    switch (code) {
    case WM_DESTROY:
        // The record stays in place so runDialog can still read the result; ended stops its loop.
        dialog->destroyed = true;
        dialog->ended = true;
        return 0;
    case WM_ACTIVATE:
        // Keys held while the dialog was inactive are not known to be down.
        dialog->shiftHeld = false;
        dialog->controlHeld = false;
        dialog->altHeld = false;
        // The first activation focuses the first tab stop, unless the procedure handled it or
        // already set a focus.
        if (!handled && dialog->focus < 0) {
            tabFocus(*dialog, TabOrder::Forward);
        }
        return 0;
    case WM_PAINT:
        if (!handled) {
            paintDialog(*dialog);
        }
        return 0;
    case WM_CLOSE:
        if (!handled) {
            // Closing the window acts like Escape.
            sendCommand(*dialog, IDCANCEL);
        }
        return 0;
    default:
        return handled;
    }
}

}  // namespace

// --- Geometry -------------------------------------------------------------------------

DialogBaseUnits dialogBaseUnits() {
    // The average width of the 52 Latin letters, rounded as Windows rounds it.
    Rect letters = measureText("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 0, 0);
    // Halves first, then rounds half up: 52 letters 364 pixels wide give 364 / 26 = 14, then (14 +
    // 1) / 2 = 7.
    int32_t averageWidth = ((letters.right - letters.left) / 26 + 1) / 2;
    // Kept at 1 or more, so dialog units never collapse to zero pixels.
    return DialogBaseUnits{std::max(averageWidth, 1), std::max(textLineHeight(), 1)};
}

Rect dialogUnitsToPixels(const DialogBaseUnits& base, int32_t x, int32_t y, int32_t width, int32_t height) {
    // A base x is 4 horizontal units and a base y is 8 vertical units. With base {7, 16}, x = 10
    // gives 70 / 4 = 17 and width 50 gives 350 / 4 = 87, each truncated on its own.
    int32_t left = x * base.x / 4;
    int32_t top = y * base.y / 8;
    return Rect{left, top, left + width * base.x / 4, top + height * base.y / 8};
}

// --- Lifetime ---------------------------------------------------------------------------

Window* createDialog(const DialogTemplate& dialogTemplate, WindowProc procedure, intptr_t initParam) {
    DialogBaseUnits base = dialogBaseUnits();
    Rect client = dialogUnitsToPixels(base, 0, 0, dialogTemplate.width, dialogTemplate.height);
    // The client size comes from the template's size in dialog units.
    Window* window = createWindow(dialogTemplate.title, client.right, client.bottom, dialogWindowProc);
    if (!window) {
        return nullptr;
    }
    setWindowBackground(window, DIALOG_FACE_COLOR);
    centerWindow(window);

    // Value-initialised, so every flag starts false and the result 0; focus and mouseButton then
    // get -1 for none.
    Dialog* dialog = new Dialog{};
    dialog->window = window;
    dialog->procedure = procedure;
    dialog->focus = -1;
    dialog->mouseButton = -1;
    for (int32_t index = 0; index < dialogTemplate.itemCount; ++index) {
        const DialogItemTemplate& source = dialogTemplate.items[index];
        DialogItem item{};
        item.source = &source;
        item.rect = dialogUnitsToPixels(base, source.x, source.y, source.width, source.height);
        // Only edit fields copy their template text. Other controls keep an empty edit and are
        // read from the template in getDialogItemText.
        editSetText(item.edit, source.kind == ControlKind::EditField && source.text ? source.text : "");
        dialog->items.push_back(item);
    }
    // Registered before WM_INITDIALOG, so the procedure can already call setDialogItemText and the
    // other item functions while handling it.
    openDialogs().push_back(dialog);
    // Invalidates the whole client area for the first paint.
    invalidateRect(window, nullptr);
    sendEvent(window, WM_INITDIALOG, 0, initParam);
    return window;
}

intptr_t runDialog(Window* window) {
    // A window without a record returns 0 at once, with no loop.
    Dialog* dialog = findDialog(window);
    if (!dialog) {
        return 0;
    }
    while (!dialog->ended) {
        WindowEvent event;
        if (!waitEvent(event)) {
            break;  // nothing can arrive any more
        }
        if (event.code == WM_QUIT) {
            // Leave the quit request for the loop that owns it.
            postQuitMessage(int(intptr_t(event.wParam)));
            break;
        }
        dispatchEvent(event);
    }
    // The result is taken before the window goes: WM_DESTROY may call
    // endDialog again, which must not replace it.
    intptr_t result = dialog->ended ? dialog->result : 0;
    // Once ended is set, any later endDialog returns false and leaves the result unchanged.
    dialog->ended = true;
    if (!dialog->destroyed) {
        // Skipped when the window is already gone. After the erase below, findDialog no longer
        // finds the window.
        destroyWindow(window);
    }
    std::vector<Dialog*>& dialogs = openDialogs();
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), dialog), dialogs.end());
    delete dialog;
    return result;
}

bool endDialog(Window* window, intptr_t result) {
    Dialog* dialog = findDialog(window);
    // Only the first call counts; the modal loop stops after the dispatch that made it returns.
    if (!dialog || dialog->ended) {
        return false;
    }
    dialog->ended = true;
    dialog->result = result;
    return true;
}

// --- Controls ------------------------------------------------------------------------------

bool setDialogItemText(Window* window, int32_t id, const char* text) {
    Dialog* dialog = findDialog(window);
    int32_t index = dialog ? findItem(*dialog, id) : -1;
    // Only edit fields take text; static text and buttons give false.
    if (index < 0 || !isKind(*dialog, index, ControlKind::EditField)) {
        return false;
    }
    editSetText(dialog->items[size_t(index)].edit, text ? text : "");
    editChanged(*dialog, index);
    return true;
}

int32_t getDialogItemText(Window* window, int32_t id, char* buffer, int32_t size) {
    // At most size - 1 bytes plus a NUL: "hello" with size 4 gives "hel" and returns 3. An unknown
    // id leaves an empty string and returns 0.
    if (!buffer || size <= 0) {
        return 0;
    }
    buffer[0] = '\0';
    Dialog* dialog = findDialog(window);
    int32_t index = dialog ? findItem(*dialog, id) : -1;
    if (index < 0) {
        return 0;
    }
    const DialogItem& item = dialog->items[size_t(index)];
    // Controls other than edit fields report their template text, or "" when that text is null.
    std::string text = item.source->kind == ControlKind::EditField ? item.edit.text
                                                                    : std::string(item.source->text ? item.source->text : "");
    int32_t count = std::min(int32_t(text.size()), size - 1);
    std::copy(text.begin(), text.begin() + count, buffer);
    buffer[count] = '\0';
    return count;
}

bool setDialogFocus(Window* window, int32_t id) {
    Dialog* dialog = findDialog(window);
    int32_t index = dialog ? findItem(*dialog, id) : -1;
    if (index < 0 || isKind(*dialog, index, ControlKind::StaticText)) {
        return false;
    }
    // Unlike Tab, this leaves the field's selection as it is.
    moveFocus(*dialog, index);
    return true;
}

int32_t dialogFocusId(Window* window) {
    Dialog* dialog = findDialog(window);
    // 0 when nothing has the focus or the window is no open dialog.
    if (!dialog || dialog->focus < 0) {
        return 0;
    }
    return dialog->items[size_t(dialog->focus)].source->id;
}

bool selectDialogItemText(Window* window, int32_t id, int32_t start, int32_t end) {
    Dialog* dialog = findDialog(window);
    int32_t index = dialog ? findItem(*dialog, id) : -1;
    if (index < 0 || !isKind(*dialog, index, ControlKind::EditField)) {
        return false;
    }
    // start and end pass straight to editSelect; the field then scrolls to the caret and repaints.
    editSelect(dialog->items[size_t(index)].edit, start, end);
    editChanged(*dialog, index);
    return true;
}

bool dialogItemRect(Window* window, int32_t id, Rect& rect) {
    Dialog* dialog = findDialog(window);
    int32_t index = dialog ? findItem(*dialog, id) : -1;
    if (index < 0) {
        return false;
    }
    // The rectangle in client pixels, right and bottom exclusive, as computed at creation.
    rect = dialog->items[size_t(index)].rect;
    return true;
}

const EditField* dialogEditField(Window* window, int32_t id) {
    Dialog* dialog = findDialog(window);
    int32_t index = dialog ? findItem(*dialog, id) : -1;
    if (index < 0 || !isKind(*dialog, index, ControlKind::EditField)) {
        return nullptr;
    }
    // Points into the items vector, which grows only in createDialog, so it stays valid until
    // runDialog deletes the record.
    return &dialog->items[size_t(index)].edit;
}
