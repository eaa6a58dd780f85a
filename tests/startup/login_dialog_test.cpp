// The login dialogs on the headless backend: the dialog is created, events
// are injected as a user would cause them, then its modal loop runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/client_state.h"
#include "platform/dialog.h"
#include "platform/edit_field.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "platform/text.h"
#include "platform/window.h"
#include "startup/login_dialog.h"
#include "tests/startup/settings_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the bytes of a settings file: each text is preceded by its length as four bytes, lowest
// byte first, and is written without a terminator, so "Bob" gives 3, 0, 0, 0, 'B', 'o', 'b'.
Bytes storedSettings(const std::string& nick, const std::string& address) {
    Bytes bytes;
    auto length = [&bytes](size_t value) {
        // Shifts 0, 8, 16 and 24 take the four low bytes of the length, so 26 becomes 26, 0, 0, 0,
        // and any bits above 32 are dropped.
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(value >> shift));
    };
    length(nick.size());
    bytes.insert(bytes.end(), nick.begin(), nick.end());
    length(address.size());
    bytes.insert(bytes.end(), address.begin(), address.end());
    return bytes;
}

// The dialog's result is released with free, as TearDown also does, so the unique_ptr needs this
// deleter rather than delete.
struct FreeText {
    void operator()(char* text) const { free(text); }
};
using Result = std::unique_ptr<char, FreeText>;

// Each test gets a settings directory from SettingsDirectory, a fresh headless backend and client
// state, and initialised platform and text. The window member is the open dialog: run() clears it,
// so TearDown closes only a dialog the test left running.
class LoginDialog : public SettingsDirectory {
protected:
    void SetUp() override {
        SettingsDirectory::SetUp();
        headlessReset();
        resetClientState();
        // Text must be initialised because several tests measure strings with measureText and
        // compare the result against pixel positions.
        ASSERT_TRUE(platformInit());
        ASSERT_TRUE(textInit());
    }
    void TearDown() override {
        // A dialog a test left open ends through its close box, so that its
        // records are released.
        if (window) {
            headlessInject(window, WM_CLOSE, 0, 0);
            // The close event is queued first so that the modal loop ends on it; free on a null
            // result does nothing.
            free(reinterpret_cast<char*>(runDialog(window)));
        }
        headlessReset();
        SettingsDirectory::TearDown();
    }

    // EXPECT rather than ASSERT lets the test go on, and its later checks fail on the null window.
    Window* open(LoginDialogKind kind) {
        window = createLoginDialog(kind);
        EXPECT_NE(window, nullptr);
        return window;
    }
    // Sends one WM_CHAR per code point, with the code point as wParam, up to the terminating zero.
    void type(const char32_t* text) {
        for (; *text; ++text) headlessInject(window, WM_CHAR, uintptr_t(*text), 0);
    }
    // Sends only key-down and key-up events; text reaches the field through type(), not through
    // these calls.
    void press(uint32_t key) {
        headlessInject(window, WM_KEYDOWN, key, 0);
        headlessInject(window, WM_KEYUP, key, 0);
    }
    // Wraps a press in Shift down and up, so the dialog sees Shift held exactly while the key goes
    // down and up.
    void withShift(uint32_t key) {
        headlessInject(window, WM_KEYDOWN, VK_SHIFT, 0);
        press(key);
        headlessInject(window, WM_KEYUP, VK_SHIFT, 0);
    }
    // The x and y positions are packed into lParam, and wParam stays zero.
    void mouse(uint32_t code, int32_t x, int32_t y) { headlessInject(window, code, 0, pointParam(x, y)); }
    // Handles everything queued, paints included, without ending the dialog.
    void pump() {
        WindowEvent event;
        while (peekEvent(event)) dispatchEvent(event);
    }
    // Runs the modal loop over everything queued and takes ownership of its result. A null result
    // means the dialog ended without OK.
    Result run() {
        Result result(reinterpret_cast<char*>(runDialog(window)));
        window = nullptr;
        return result;
    }
    // Returns "<no field>" when there is no edit field, so a missing field fails the string
    // comparison instead of dereferencing null.
    std::string fieldText() {
        const EditField* field = dialogEditField(window, LOGIN_EDIT_ID);
        return field ? field->text : "<no field>";
    }
    // On failure the rectangle stays all zero and the EXPECT records the error.
    Rect itemRect(int32_t id) {
        Rect rect{};
        EXPECT_TRUE(dialogItemRect(window, id, rect));
        return rect;
    }

    Window* window = nullptr;
};

// --- Preload ------------------------------------------------------------------------

TEST_F(LoginDialog, PreloadedNickIsSelectedWholeAndReplacedByTheFirstKey) {
    writeSettingsFile(storedSettings("Bob", "10.0.0.1"));
    open(LoginDialogKind::Nick);
    // Pumping handles the queued creation events, and the preload happens while they are handled:
    // afterwards the text is already "Bob" with 0 to 3 selected.
    pump();
    EXPECT_EQ(fieldText(), "Bob");
    const EditField* field = dialogEditField(window, LOGIN_EDIT_ID);
    EXPECT_EQ(editSelectionStart(*field), 0);
    EXPECT_EQ(editSelectionEnd(*field), 3);
    // Because the whole preloaded text is selected, the first character replaces it, and OK
    // returns "x".
    type(U"x");
    press(VK_RETURN);
    Result result = run();
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result.get(), "x");
}

TEST_F(LoginDialog, EachDialogPreloadsItsOwnField) {
    struct Case {
        LoginDialogKind kind;
        Bytes file;
        const char* shown;
    };
    // Each case uses a fresh dialog. An empty stored text, or an empty file, shows an empty field,
    // and the other field's text never leaks in.
    const Case cases[] = {
        {LoginDialogKind::Nick, storedSettings("Bob", "10.0.0.1"), "Bob"},
        {LoginDialogKind::ServerAddress, storedSettings("Bob", "10.0.0.1"), "10.0.0.1"},
        {LoginDialogKind::ServerAddress, storedSettings("Bob", ""), ""},
        {LoginDialogKind::Nick, storedSettings("", "1.2.3.4"), ""},
        {LoginDialogKind::ServerAddress, storedSettings("", "1.2.3.4"), "1.2.3.4"},
        {LoginDialogKind::Nick, {}, ""},
    };
    for (const Case& c : cases) {
        // The loop's failures are tagged with the expected text so that a failing case can be told
        // apart.
        SCOPED_TRACE(std::string("expect '") + c.shown + "'");
        // The previous case's dialog has already ended through run(), so a reset is enough between
        // cases.
        headlessReset();
        writeSettingsFile(c.file);
        open(c.kind);
        // There is no pump before Return: the preload must be handled in run's queue before the
        // Return, or OK would return an empty text.
        press(VK_RETURN);
        Result result = run();
        ASSERT_NE(result, nullptr);
        EXPECT_STREQ(result.get(), c.shown);
    }
}

TEST_F(LoginDialog, PreloadHappensOnceAndFocusReturnsAtEveryActivation) {
    writeSettingsFile(storedSettings("Bob", ""));
    open(LoginDialogKind::Nick);
    pump();
    ClientState& s = clientState();
    // Both preload flags are cleared after the first pass, so later activations cannot load again.
    EXPECT_FALSE(s.preloadNick);
    EXPECT_FALSE(s.preloadAddress);
    EXPECT_EQ(dialogFocusId(window), LOGIN_EDIT_ID);

    press(VK_TAB);
    pump();
    EXPECT_EQ(dialogFocusId(window), LOGIN_OK_ID);
    // The file is rewritten to "Eve" to show that the second activation does not read the settings
    // again: the field keeps "Bob".
    writeSettingsFile(storedSettings("Eve", ""));
    headlessInject(window, WM_ACTIVATE, 0, 0);
    pump();
    // After Tab moved the focus to OK, an activate event puts it back on the edit field.
    EXPECT_EQ(dialogFocusId(window), LOGIN_EDIT_ID);
    headlessInject(window, WM_ACTIVATE, 1, 0);
    pump();
    EXPECT_EQ(fieldText(), "Bob");
}

TEST_F(LoginDialog, FlagIsClearedAlsoWithoutASettingsFile) {
    open(LoginDialogKind::ServerAddress);
    // The flag that createLoginDialog sets depends on the kind: the address dialog sets only
    // preloadAddress.
    EXPECT_TRUE(clientState().preloadAddress);
    EXPECT_FALSE(clientState().preloadNick);
    pump();
    // The flag is cleared even though no settings file exists and nothing was loaded.
    EXPECT_FALSE(clientState().preloadAddress);
    EXPECT_EQ(fieldText(), "");
}

// The field shows all 26 letters, but OK keeps only the first 15, from A to O.
TEST_F(LoginDialog, LongPreloadIsShownWholeButOkReturnsFifteen) {
    writeSettingsFile(storedSettings("ABCDEFGHIJKLMNOPQRSTUVWXYZ", ""));
    open(LoginDialogKind::Nick);
    pump();
    EXPECT_EQ(fieldText(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    press(VK_RETURN);
    Result result = run();
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result.get(), "ABCDEFGHIJKLMNO");
}

// --- Ending -----------------------------------------------------------------------------

TEST_F(LoginDialog, TypedTextOfSixteenOrMoreIsCutToFifteen) {
    // Of 20 typed characters, OK keeps 15: "0123456789" plus "abcde".
    open(LoginDialogKind::Nick);
    type(U"0123456789abcdefghij");
    press(VK_RETURN);
    Result result = run();
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result.get(), "0123456789abcde");
}

// OK always gives a text, even an empty one; only the close box and an exhausted queue give null.
TEST_F(LoginDialog, OkOnAnEmptyFieldGivesAnEmptyText) {
    open(LoginDialogKind::ServerAddress);
    press(VK_RETURN);
    Result result = run();
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result.get(), "");
}

// Escape neither ends the dialog nor clears "ab", so the later "c" is appended to it.
TEST_F(LoginDialog, EscapeDoesNothing) {
    open(LoginDialogKind::Nick);
    type(U"ab");
    press(VK_ESCAPE);
    pump();
    EXPECT_EQ(windowFrame(window) != nullptr, true);  // still open
    type(U"c");
    press(VK_RETURN);
    Result result = run();
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result.get(), "abc");
}

// The close box destroys the dialog before the Return is handled. The settings file stays byte for
// byte as written, so "new" is stored nowhere.
TEST_F(LoginDialog, CloseBoxEndsWithoutResultAndWritesNothing) {
    writeSettingsFile(storedSettings("Bob", "1.2.3.4"));
    open(LoginDialogKind::Nick);
    type(U"new");
    headlessInject(window, WM_CLOSE, 0, 0);
    press(VK_RETURN);  // never reaches the destroyed dialog
    Result result = run();
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(windowFrame(window), nullptr);
    EXPECT_EQ(readSettingsFile(), storedSettings("Bob", "1.2.3.4"));
}

// A click counts only when the button goes down and comes up inside OK; moving out before release
// cancels it.
TEST_F(LoginDialog, ClickOnOkNeedsPressAndReleaseInside) {
    open(LoginDialogKind::Nick);
    pump();
    Rect ok = itemRect(LOGIN_OK_ID);
    // The middle of the OK button's rectangle.
    int32_t x = (ok.left + ok.right) / 2;
    int32_t y = (ok.top + ok.bottom) / 2;
    type(U"ab");
    mouse(WM_LBUTTONDOWN, x, y);
    mouse(WM_MOUSEMOVE, ok.right + 5, y);
    mouse(WM_LBUTTONUP, ok.right + 5, y);  // released outside: no click
    pump();
    ASSERT_NE(windowFrame(window), nullptr);
    // The click moved the focus to the button; typing needs the field again.
    press(VK_TAB);
    type(U"c");
    mouse(WM_LBUTTONDOWN, x, y);
    mouse(WM_LBUTTONUP, x, y);
    Result result = run();
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result.get(), "c");  // Tab into the field selected "ab"
}

// With two controls, Tab and Shift+Tab both alternate between the field and OK, for both kinds.
TEST_F(LoginDialog, TabOrderFollowsTheTemplates) {
    for (LoginDialogKind kind : {LoginDialogKind::Nick, LoginDialogKind::ServerAddress}) {
        headlessReset();
        open(kind);
        pump();
        EXPECT_EQ(dialogFocusId(window), LOGIN_EDIT_ID);
        press(VK_TAB);
        pump();
        EXPECT_EQ(dialogFocusId(window), LOGIN_OK_ID);
        press(VK_TAB);
        pump();
        EXPECT_EQ(dialogFocusId(window), LOGIN_EDIT_ID);
        withShift(VK_TAB);
        pump();
        EXPECT_EQ(dialogFocusId(window), LOGIN_OK_ID);
        // Space on the focused button clicks it.
        press(VK_SPACE);
        Result result = run();
        ASSERT_NE(result, nullptr);
        EXPECT_STREQ(result.get(), "");
    }
}

// Tab moves the focus to OK, so the Return goes to the button and clicks it with the typed text.
TEST_F(LoginDialog, EnterOnTheFocusedButtonClicksIt) {
    open(LoginDialogKind::ServerAddress);
    type(U"1.2.3.4");
    press(VK_TAB);
    press(VK_RETURN);
    Result result = run();
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result.get(), "1.2.3.4");
}

// --- Typing and editing --------------------------------------------------------------------

TEST_F(LoginDialog, CharactersAreStoredAsWindows1252) {
    open(LoginDialogKind::Nick);
    // ä, €, then characters that are refused: outside Windows-1252, control
    // characters (also Backspace and Enter as characters), DEL, a C1 control.
    type(U"\u00E4\u20AC\u4E2D\U0001F600\b\r\t\x7F\u0081z");
    press(VK_RETURN);
    Result result = run();
    ASSERT_NE(result, nullptr);
    // Each accepted character takes one byte, so three characters remain: 0xE4, 0x80 and 'z'.
    EXPECT_STREQ(result.get(), "\xE4\x80z");
}

// The steps share one field, and each starts from the caret the previous step left. For example,
// "abcd" followed by Left, Left leaves the caret at 2, and Backspace removes 'b', which gives
// "acd" with the caret at 1; Delete then removes 'c'.
TEST_F(LoginDialog, EditingKeys) {
    struct Step {
        const char32_t* typed;  // typed first, may be empty
        std::vector<uint32_t> keys;
        bool shift;             // the keys with Shift held
        const char* field;      // field text afterwards
    };
    const Step steps[] = {
        {U"abcd", {VK_LEFT, VK_LEFT, VK_BACK}, false, "acd"},
        {U"", {VK_DELETE}, false, "ad"},
        {U"", {VK_HOME}, false, "ad"},
        {U"X", {VK_BACK, VK_BACK}, false, "ad"},  // second Backspace at the start does nothing
        {U"Y", {VK_END}, false, "Yad"},
        {U"Z", {VK_DELETE, VK_RIGHT}, false, "YadZ"},
        {U"", {VK_LEFT, VK_LEFT}, true, "YadZ"},  // selects "dZ"
        {U"q", {}, false, "Yaq"},
        {U"", {VK_HOME}, true, "Yaq"},  // selects everything from the caret to the start
        {U"", {VK_RIGHT}, false, "Yaq"},  // collapses to the right end: caret at 3
        {U"!", {}, false, "Yaq!"},
        {U"", {VK_HOME, VK_DELETE, VK_END, VK_BACK}, false, "aq"},
    };
    open(LoginDialogKind::Nick);
    pump();
    // Failures are tagged with the expected text, because the steps run in a loop.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.field);
        type(step.typed);
        for (uint32_t key : step.keys) {
            if (step.shift) withShift(key); else press(key);
        }
        pump();
        EXPECT_EQ(fieldText(), step.field);
    }
}

// Keys pressed with Alt are system keys: Return, Escape, Tab, Backspace and
// typed text do nothing, but a Shift pressed while Alt is held is held.
TEST_F(LoginDialog, SystemKeysEditNothingButTheirShiftIsHeld) {
    open(LoginDialogKind::Nick);
    type(U"abc");
    pump();
    // Alt goes down as a system key, so the following keys and the character arrive as system
    // events.
    headlessInject(window, WM_SYSKEYDOWN, VK_MENU, 0);
    for (uint32_t key : {uint32_t(VK_RETURN), uint32_t(VK_ESCAPE), uint32_t(VK_TAB), uint32_t(VK_BACK)}) {
        headlessInject(window, WM_SYSKEYDOWN, key, 0);
        headlessInject(window, WM_SYSKEYUP, key, 0);
    }
    headlessInject(window, WM_SYSCHAR, 'x', 0);
    headlessInject(window, WM_SYSKEYDOWN, VK_SHIFT, 0);
    // Alt is released while Shift stays down, and Shift must still count as held from its system
    // key-down.
    headlessInject(window, WM_KEYUP, VK_MENU, 0);
    press(VK_LEFT);  // Shift still held: selects "c"
    pump();
    EXPECT_EQ(dialogFocusId(window), LOGIN_EDIT_ID);
    // Neither Return, Escape, Tab nor Backspace changed the text or the focus, and the system
    // character 'x' was not inserted.
    EXPECT_EQ(fieldText(), "abc");
    headlessInject(window, WM_KEYUP, VK_SHIFT, 0);
    type(U"z");
    press(VK_RETURN);
    Result result = run();
    ASSERT_NE(result, nullptr);
    // The Shift-selected "c" was replaced by "z".
    EXPECT_STREQ(result.get(), "abz");
}

TEST_F(LoginDialog, ControlASelectsAll) {
    open(LoginDialogKind::Nick);
    type(U"abc");
    headlessInject(window, WM_KEYDOWN, VK_CONTROL, 0);
    // Ctrl+A selects "abc" whole, so the following "z" replaces it.
    press('A');
    headlessInject(window, WM_KEYUP, VK_CONTROL, 0);
    type(U"z");
    press(VK_RETURN);
    Result result = run();
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result.get(), "z");
}

// Windows sends AltGr (which types '@' and '\u20AC' on a German keyboard)
// as Ctrl and Alt held together: what it types is text, what Ctrl alone
// types is not.
TEST_F(LoginDialog, CharactersTypedWithAltGrAreTextButNotThoseWithControlAlone) {
    open(LoginDialogKind::Nick);
    headlessInject(window, WM_KEYDOWN, VK_CONTROL, 0);
    // With Ctrl alone, "x" is refused; "@" and the euro sign under Ctrl and Alt are kept; "y" with
    // Ctrl alone again is refused; "z" with nothing held is kept.
    type(U"x");
    headlessInject(window, WM_KEYDOWN, VK_MENU, 0);
    type(U"@\u20AC");
    headlessInject(window, WM_KEYUP, VK_MENU, 0);
    type(U"y");
    headlessInject(window, WM_KEYUP, VK_CONTROL, 0);
    type(U"z");
    press(VK_RETURN);
    Result result = run();
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result.get(), "@\x80z");
}

TEST_F(LoginDialog, MouseClickPlacesTheCaret) {
    open(LoginDialogKind::Nick);
    type(U"abcdef");
    pump();
    Rect field = itemRect(LOGIN_EDIT_ID);
    // The width of "abc" puts the click on the boundary between 'c' and 'd', so the caret lands at
    // 3 and "X" is inserted there.
    Rect before = measureText("abc", 0, 0);
    int32_t textLeft = field.left + 4;  // two pixels of frame, two of margin
    mouse(WM_LBUTTONDOWN, textLeft + before.right, (field.top + field.bottom) / 2);
    mouse(WM_LBUTTONUP, textLeft + before.right, (field.top + field.bottom) / 2);
    type(U"X");
    press(VK_RETURN);
    Result result = run();
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result.get(), "abcXdef");
}

TEST_F(LoginDialog, LongTextScrollsToKeepTheCaretVisible) {
    open(LoginDialogKind::Nick);
    // Thirty-six W's are wider than the field, so the field must scroll.
    type(U"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    pump();
    Rect field = itemRect(LOGIN_EDIT_ID);
    // The visible width is the field's width without four pixels on each side: two of frame and
    // two of margin.
    int32_t visible = field.right - field.left - 8;
    const EditField* edit = dialogEditField(window, LOGIN_EDIT_ID);
    auto width = [](const std::string& text) {
        Rect extent = measureText(text.c_str(), 0, 0);
        return extent.right;
    };
    ASSERT_GT(width(edit->text), visible);
    EXPECT_GT(edit->scroll, 0);
    // The caret's position is taken relative to the scrolled view and must lie inside it; Home
    // then scrolls back to 0.
    int32_t caretX = editCaretX(*edit, edit->caret, width);
    EXPECT_GE(caretX, 0);
    EXPECT_LT(caretX, visible);
    press(VK_HOME);
    pump();
    EXPECT_EQ(edit->scroll, 0);
}

// --- Geometry and pixels -----------------------------------------------------------------

TEST_F(LoginDialog, ControlsArePlacedInDialogUnits) {
    DialogBaseUnits base = dialogBaseUnits();
    ASSERT_GT(base.x, 0);
    EXPECT_EQ(base.y, textLineHeight());
    for (LoginDialogKind kind : {LoginDialogKind::Nick, LoginDialogKind::ServerAddress}) {
        headlessReset();
        open(kind);
        // Dialog units convert with integer division: a quarter of base.x across and an eighth of
        // base.y down, truncated.
        EXPECT_EQ(windowClientWidth(window), 156 * base.x / 4);
        EXPECT_EQ(windowClientHeight(window), 36 * base.y / 8);
        // Only the edit field's row differs between the kinds: 16 units for the nick dialog and 15
        // for the address dialog.
        int32_t editRow = kind == LoginDialogKind::Nick ? 16 : 15;
        EXPECT_EQ(itemRect(LOGIN_EDIT_ID), dialogUnitsToPixels(base, 6, editRow, 90, 14));
        EXPECT_EQ(itemRect(LOGIN_OK_ID), dialogUnitsToPixels(base, 100, 16, 50, 14));
        EXPECT_EQ(itemRect(-1), dialogUnitsToPixels(base, 6, 6, 143, 8));
        // Each dialog is ended through its close box, so run gives null and the next kind starts
        // from a reset.
        headlessInject(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(run(), nullptr);
    }
    // A worked example with base 7 by 16: the left edge is 6 × 7 / 4 = 10 and the width is 90 × 7
    // / 4 = 157, so the right edge is 167 (converting 96 units at once would give 168); the top is
    // 15 × 16 / 8 = 30, plus 28 for the height, which gives 58.
    EXPECT_EQ(dialogUnitsToPixels(DialogBaseUnits{7, 16}, 6, 15, 90, 14), (Rect{10, 30, 167, 58}));
}

TEST_F(LoginDialog, PaintsFaceFieldSelectionCaretAndDefaultButton) {
    writeSettingsFile(storedSettings("Bob", ""));
    open(LoginDialogKind::Nick);
    pump();
    Surface* frame = windowFrame(window);
    ASSERT_NE(frame, nullptr);
    Rect field = itemRect(LOGIN_EDIT_ID);
    Rect ok = itemRect(LOGIN_OK_ID);
    EXPECT_EQ(getPixel(*frame, 1, 1), DIALOG_FACE_COLOR);
    EXPECT_EQ(getPixel(*frame, frame->width - 2, frame->height - 2), DIALOG_FACE_COLOR);
    // Sunken field: darker top-left edge, white inside at the right end.
    EXPECT_EQ(getPixel(*frame, field.left, field.top), rgb(160, 160, 160));
    EXPECT_EQ(getPixel(*frame, field.right - 4, field.bottom - 4), rgb(255, 255, 255));
    // The default button's black frame.
    EXPECT_EQ(getPixel(*frame, ok.left, (ok.top + ok.bottom) / 2), rgb(0, 0, 0));
    EXPECT_EQ(getPixel(*frame, ok.right - 1, (ok.top + ok.bottom) / 2), rgb(0, 0, 0));

    // Counts the pixels of a colour inside the field, leaving out its two-pixel frame.
    auto countInField = [&](Color color) {
        int count = 0;
        for (int32_t y = field.top + 2; y < field.bottom - 2; ++y)
            for (int32_t x = field.left + 2; x < field.right - 2; ++x) count += getPixel(*frame, x, y) == color;
        return count;
    };
    // "Bob" selected: highlighted background, white glyphs on it.
    EXPECT_GT(countInField(DIALOG_HIGHLIGHT_COLOR), 50);

    // After typing, the selection is gone and a caret stands after the text.
    type(U"i");
    pump();
    EXPECT_EQ(countInField(DIALOG_HIGHLIGHT_COLOR), 0);
    // The caret stands at the text's left edge plus the width of "i"; three pixels further right
    // the background is white.
    int32_t caretX = field.left + 4 + measureText("i", 0, 0).right;
    int32_t middle = (field.top + field.bottom) / 2;
    EXPECT_EQ(getPixel(*frame, caretX, middle), rgb(0, 0, 0));
    EXPECT_EQ(getPixel(*frame, caretX + 3, middle), rgb(255, 255, 255));
}

// A settings file written by someone else may hold a line break in a text:
// the single-line field shows it on its one line, and OK returns it as shown.
TEST_F(LoginDialog, PreloadedLineBreakStaysOnTheFieldsLine) {
    writeSettingsFile(storedSettings("Bob\r\nEve", ""));
    open(LoginDialogKind::Nick);
    pump();
    EXPECT_EQ(fieldText(), "Bob\r\nEve");
    Surface* frame = windowFrame(window);
    ASSERT_NE(frame, nullptr);
    Rect field = itemRect(LOGIN_EDIT_ID);
    int32_t line = textLineHeight();
    // The text line is centred vertically: with a field 28 pixels high and a 16-pixel line, it
    // starts 6 pixels below the top.
    int32_t lineTop = field.top + (field.bottom - field.top - line) / 2;
    int highlighted = 0;
    for (int32_t y = field.top + 2; y < field.bottom - 2; ++y) {
        for (int32_t x = field.left + 2; x < field.right - 2; ++x) {
            Color pixel = getPixel(*frame, x, y);
            if (y < lineTop || y >= lineTop + line) {
                // ASSERT stops at the first stray pixel instead of reporting every pixel of a
                // wrongly drawn second line.
                ASSERT_EQ(pixel, rgb(255, 255, 255)) << "outside the line at (" << x << "," << y << ")";
            }
            highlighted += pixel == DIALOG_HIGHLIGHT_COLOR;
        }
    }
    // The whole text is selected on the one line: wider than "Eve" alone.
    EXPECT_GT(highlighted, measureText("Eve", 0, 0).right * (line / 2));
    press(VK_RETURN);
    Result result = run();
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result.get(), "Bob\r\nEve");
}

TEST_F(LoginDialog, PressedButtonIsDrawnSunken) {
    open(LoginDialogKind::Nick);
    pump();
    Surface* frame = windowFrame(window);
    Rect ok = itemRect(LOGIN_OK_ID);
    // Raised: white inner top-left edge inside the default frame.
    EXPECT_EQ(getPixel(*frame, ok.left + 1, ok.top + 3), rgb(255, 255, 255));
    mouse(WM_LBUTTONDOWN, ok.left + 5, ok.top + 5);
    pump();
    EXPECT_EQ(getPixel(*frame, ok.left + 1, ok.top + 3), rgb(160, 160, 160));
    // Leaving the button with the mouse still held draws it raised again.
    mouse(WM_MOUSEMOVE, 1, 1);
    pump();
    EXPECT_EQ(getPixel(*frame, ok.left + 1, ok.top + 3), rgb(255, 255, 255));
}

TEST_F(LoginDialog, NothingMoreToComeEndsWithoutResult) {
    open(LoginDialogKind::Nick);
    type(U"abc");
    // Once the queue is exhausted without OK or the close box, the modal loop ends and gives null.
    EXPECT_EQ(run(), nullptr);
}

}  // namespace
