// SDL keys to key events: virtual-key codes by key, not by character, the
// keypad after Num Lock, and which key events are system keys.
#include <gtest/gtest.h>

#include <vector>

#include <SDL_keyboard.h>
#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include "platform/sdl/keymap.h"
#include "platform/window.h"

// Each row pairs an SDL keycode (what the key types under the layout) and scancode (where the key
// sits) with the one virtual-key code virtualKeyFromSdl must return. None of these rows depends on
// Num Lock, so the loop below checks every row with it both off and on.
TEST(KeyMap, KeysMapToTheirVirtualKeyCodes) {
    struct Case {
        const char* name;
        // The layout's view of the key, e.g. SDLK_z for the German key that sits on the QWERTY Y
        // place.
        int32_t keycode;
        // The key's physical place. The layout rows show when it decides: letters go by keycode
        // (German Z on SDL_SCANCODE_Y gives 0x5A), digits by place (AZERTY's & key on
        // SDL_SCANCODE_1 gives 0x31). A keycode with no Latin letter falls back to the place (P
        // place gives 0x50).
        int32_t scancode;
        // Letters and digits expect their ASCII upper-case or digit codes, e.g. 'A' is 0x41; 0
        // means no code, as for comma, Caps Lock, the umlaut key, F13 and unknown keys.
        uint32_t virtualKey;
    };
    const Case cases[] = {
        {"a", SDLK_a, SDL_SCANCODE_A, 0x41},
        {"p", SDLK_p, SDL_SCANCODE_P, 0x50},
        {"z", SDLK_z, SDL_SCANCODE_Z, 0x5A},
        {"1", SDLK_1, SDL_SCANCODE_1, 0x31},
        {"9", SDLK_9, SDL_SCANCODE_9, 0x39},
        {"0", SDLK_0, SDL_SCANCODE_0, 0x30},
        {"left Shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, VK_SHIFT},
        {"right Shift", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, VK_SHIFT},
        {"left Ctrl", SDLK_LCTRL, SDL_SCANCODE_LCTRL, VK_CONTROL},
        {"right Ctrl", SDLK_RCTRL, SDL_SCANCODE_RCTRL, VK_CONTROL},
        {"left Alt", SDLK_LALT, SDL_SCANCODE_LALT, VK_MENU},
        {"right Alt", SDLK_RALT, SDL_SCANCODE_RALT, VK_MENU},
        {"Pause", SDLK_PAUSE, SDL_SCANCODE_PAUSE, VK_PAUSE},
        {"Escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, VK_ESCAPE},
        {"Return", SDLK_RETURN, SDL_SCANCODE_RETURN, VK_RETURN},
        {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, VK_RETURN},
        {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, VK_BACK},
        {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, VK_TAB},
        {"Space", SDLK_SPACE, SDL_SCANCODE_SPACE, VK_SPACE},
        {"Page Up", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, VK_PRIOR},
        {"Page Down", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, VK_NEXT},
        {"End", SDLK_END, SDL_SCANCODE_END, VK_END},
        {"Home", SDLK_HOME, SDL_SCANCODE_HOME, VK_HOME},
        {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, VK_LEFT},
        {"Up", SDLK_UP, SDL_SCANCODE_UP, VK_UP},
        {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, VK_RIGHT},
        {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, VK_DOWN},
        {"Insert", SDLK_INSERT, SDL_SCANCODE_INSERT, VK_INSERT},
        {"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, VK_DELETE},
        {"Num Lock", SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
        {"F1", SDLK_F1, SDL_SCANCODE_F1, VK_F1},
        {"F2", SDLK_F2, SDL_SCANCODE_F2, VK_F2},
        {"F3", SDLK_F3, SDL_SCANCODE_F3, VK_F3},
        {"F12", SDLK_F12, SDL_SCANCODE_F12, 0x7B},
        // Layouts: letters follow what the key types, digits the key's place.
        {"German Z key (QWERTY Y place)", SDLK_z, SDL_SCANCODE_Y, 0x5A},
        {"AZERTY A key (QWERTY Q place)", SDLK_a, SDL_SCANCODE_Q, 0x41},
        {"AZERTY 1 key typing &", SDLK_AMPERSAND, SDL_SCANCODE_1, 0x31},
        {"Cyrillic letter on the P place", 0x0437, SDL_SCANCODE_P, 0x50},
        // + and - on either keyboard part (the replay's speed keys).
        {"keypad plus", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, VK_ADD},
        {"keypad minus", SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},
        {"German plus key", SDLK_PLUS, SDL_SCANCODE_RIGHTBRACKET, VK_OEM_PLUS},
        {"US equals key, plus with Shift", SDLK_EQUALS, SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
        {"minus key", SDLK_MINUS, SDL_SCANCODE_MINUS, VK_OEM_MINUS},
        // Keys the client has no code for.
        {"comma", SDLK_COMMA, SDL_SCANCODE_COMMA, 0},
        {"Caps Lock", SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, 0},
        {"German umlaut key", 0x00E4, SDL_SCANCODE_APOSTROPHE, 0},
        {"F13", SDLK_F13, SDL_SCANCODE_F13, 0},
        {"unknown", SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, 0},
    };
    // Every case runs twice, so a mapping that changed with Num Lock for non-keypad keys would
    // fail here.
    for (const Case& c : cases) {
        for (bool numLock : {false, true}) {
            // The streamed name and Num Lock state identify the failing row among the roughly
            // fifty cases.
            EXPECT_EQ(virtualKeyFromSdl(c.keycode, c.scancode, numLock), c.virtualKey)
                << c.name << (numLock ? " with" : " without") << " Num Lock";
        }
    }
}

// SDL reports the keypad's keys as keypad digits whatever Num Lock says.
TEST(KeyMap, KeypadKeysAreDigitsWithNumLockAndNavigationKeysWithout) {
    // The same keycode and scancode must give different codes depending only on the numLock
    // argument.
    struct Case {
        const char* name;
        int32_t keycode;
        int32_t scancode;
        uint32_t withNumLock;
        uint32_t withoutNumLock;
    };
    // With Num Lock the digits give VK_NUMPAD0 + n; without it they give the navigation key of
    // that place (1 End, 2 Down, 5 VK_CLEAR, decimal Delete). The two "known only by" rows check
    // that either the scancode or the keycode alone is enough. Enter and plus expect the same code
    // in both states.
    const Case cases[] = {
        {"keypad 0", SDLK_KP_0, SDL_SCANCODE_KP_0, VK_NUMPAD0, VK_INSERT},
        {"keypad 1", SDLK_KP_1, SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, VK_END},
        {"keypad 2", SDLK_KP_2, SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, VK_DOWN},
        {"keypad 3", SDLK_KP_3, SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, VK_NEXT},
        {"keypad 4", SDLK_KP_4, SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, VK_LEFT},
        {"keypad 5", SDLK_KP_5, SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, VK_CLEAR},
        {"keypad 6", SDLK_KP_6, SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, VK_RIGHT},
        {"keypad 7", SDLK_KP_7, SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, VK_HOME},
        {"keypad 8", SDLK_KP_8, SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, VK_UP},
        {"keypad 9", SDLK_KP_9, SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, VK_PRIOR},
        {"keypad decimal", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE},
        {"keypad 7 known only by place", SDLK_UNKNOWN, SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, VK_HOME},
        {"keypad 4 known only by keycode", SDLK_KP_4, SDL_SCANCODE_UNKNOWN, VK_NUMPAD0 + 4, VK_LEFT},
        {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, VK_RETURN, VK_RETURN},
        {"keypad plus", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, VK_ADD, VK_ADD},
    };
    for (const Case& c : cases) {
        // true and false here are the numLock argument, not SDL's modifier state; the mapping is
        // given Num Lock explicitly.
        EXPECT_EQ(virtualKeyFromSdl(c.keycode, c.scancode, true), c.withNumLock) << c.name << " with Num Lock";
        EXPECT_EQ(virtualKeyFromSdl(c.keycode, c.scancode, false), c.withoutNumLock)
            << c.name << " without Num Lock";
    }
}

// The keypad digits must never reach the digit keys' code (the level keys).
TEST(KeyMap, KeypadDigitsAreNeverMainKeyboardDigits) {
    // Paired by index with scancodes below, so both arrays must stay in digit order 0 to 9.
    const int32_t keycodes[] = {SDLK_KP_0, SDLK_KP_1, SDLK_KP_2, SDLK_KP_3, SDLK_KP_4,
                                SDLK_KP_5, SDLK_KP_6, SDLK_KP_7, SDLK_KP_8, SDLK_KP_9};
    const int32_t scancodes[] = {SDL_SCANCODE_KP_0, SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_2,
                                 SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_5,
                                 SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_7, SDL_SCANCODE_KP_8,
                                 SDL_SCANCODE_KP_9};
    for (int digit = 0; digit < 10; ++digit) {
        for (bool numLock : {false, true}) {
            uint32_t code = virtualKeyFromSdl(keycodes[digit], scancodes[digit], numLock);
            // 0x30..0x39 are the main keyboard's '0'..'9' codes from the first test; neither the
            // Num Lock digit codes nor the navigation codes may fall in that range.
            EXPECT_FALSE(code >= 0x30 && code <= 0x39) << digit << (numLock ? " with" : " without") << " Num Lock";
        }
    }
}

// SDL's modifier mask includes the change made by the event's own key; heldBeforeSdlKey must give
// the state before it. Left Alt going down reports KMOD_LALT yet expects alt false; going up
// reports KMOD_NONE yet expects alt true. Shift and Num Lock count as neither Alt nor Ctrl.
TEST(KeyMap, ModifiersHeldBeforeAKeyDoNotCountTheKeyItself) {
    struct Case {
        const char* name;
        int32_t keycode;
        uint16_t modifiers;  // as SDL reports them with the event
        // true for a press, false for a release; it decides whether the key's own modifier bit is
        // removed or added back.
        bool pressed;
        bool alt;
        bool control;
    };
    const Case cases[] = {
        {"left Alt going down", SDLK_LALT, KMOD_LALT, true, false, false},
        {"left Alt going up", SDLK_LALT, KMOD_NONE, false, true, false},
        {"right Alt going down with left Ctrl held", SDLK_RALT, KMOD_RALT | KMOD_LCTRL, true, false, true},
        {"right Ctrl going down with Alt held", SDLK_RCTRL, KMOD_RCTRL | KMOD_LALT, true, true, false},
        {"left Ctrl going up with Alt held", SDLK_LCTRL, KMOD_LALT, false, true, true},
        {"N with left Alt", SDLK_n, KMOD_LALT, true, true, false},
        {"N with right Alt and right Ctrl", SDLK_n, KMOD_RALT | KMOD_RCTRL, false, true, true},
        {"N with Shift and Num Lock", SDLK_n, KMOD_LSHIFT | KMOD_NUM, true, false, false},
    };
    for (const Case& c : cases) {
        HeldModifiers held = heldBeforeSdlKey(c.keycode, c.modifiers, c.pressed);
        EXPECT_EQ(held.alt, c.alt) << c.name;
        EXPECT_EQ(held.control, c.control) << c.name;
    }
}

TEST(KeyMap, KeysWithAltAreSystemKeysAndAltTappedAloneIsOneToo) {
    struct Step {
        uint32_t key;
        bool pressed;
        HeldModifiers held;  // before the step
        // The message code keyEventCode must return for this step.
        uint32_t code;
    };
    // The four combinations of held Alt and Ctrl that the steps pass as the state before each key.
    constexpr HeldModifiers NONE{false, false};
    constexpr HeldModifiers ALT{true, false};
    constexpr HeldModifiers CTRL{false, true};
    constexpr HeldModifiers CTRL_ALT{true, true};
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Alt alone makes presses WM_SYSKEYDOWN. Releasing Alt is WM_SYSKEYUP only when no other key
    // went down while it was held, otherwise WM_KEYUP. Alt also counts when that other key has
    // code 0. With Ctrl also held, every event is plain WM_KEYDOWN or WM_KEYUP. F10 is a system
    // key even without Alt.
    const Case cases[] = {
        {"plain keys", {{'N', true, NONE, WM_KEYDOWN}, {'N', false, NONE, WM_KEYUP}, {VK_LEFT, true, NONE, WM_KEYDOWN}}},
        {"Alt tapped alone", {{VK_MENU, true, NONE, WM_SYSKEYDOWN}, {VK_MENU, false, ALT, WM_SYSKEYUP}}},
        {"Alt held down, repeating",
         {{VK_MENU, true, NONE, WM_SYSKEYDOWN}, {VK_MENU, true, ALT, WM_SYSKEYDOWN}, {VK_MENU, false, ALT, WM_SYSKEYUP}}},
        {"Alt+N, N released first",
         {{VK_MENU, true, NONE, WM_SYSKEYDOWN},
          {'N', true, ALT, WM_SYSKEYDOWN},
          {'N', false, ALT, WM_SYSKEYUP},
          {VK_MENU, false, ALT, WM_KEYUP}}},
        {"Alt+N, Alt released first",
         {{VK_MENU, true, NONE, WM_SYSKEYDOWN},
          {'N', true, ALT, WM_SYSKEYDOWN},
          {VK_MENU, false, ALT, WM_KEYUP},
          {'N', false, NONE, WM_KEYUP}}},
        {"Shift and Left with Alt held",
         {{VK_MENU, true, NONE, WM_SYSKEYDOWN},
          {VK_SHIFT, true, ALT, WM_SYSKEYDOWN},
          {VK_LEFT, true, ALT, WM_SYSKEYDOWN},
          {VK_SHIFT, false, ALT, WM_SYSKEYUP},
          {VK_MENU, false, ALT, WM_KEYUP}}},
        {"Ctrl+Alt+N types and commands as usual",
         {{VK_CONTROL, true, NONE, WM_KEYDOWN},
          {VK_MENU, true, CTRL, WM_KEYDOWN},
          {'N', true, CTRL_ALT, WM_KEYDOWN},
          {'N', false, CTRL_ALT, WM_KEYUP},
          {VK_MENU, false, CTRL_ALT, WM_KEYUP},
          {VK_CONTROL, false, CTRL, WM_KEYUP}}},
        {"Ctrl pressed while Alt is held",
         {{VK_MENU, true, NONE, WM_SYSKEYDOWN},
          {VK_CONTROL, true, ALT, WM_SYSKEYDOWN},
          {VK_CONTROL, false, CTRL_ALT, WM_KEYUP},
          {VK_MENU, false, ALT, WM_KEYUP}}},
        {"a key without a code pressed with Alt",
         {{VK_MENU, true, NONE, WM_SYSKEYDOWN}, {0, true, ALT, WM_SYSKEYDOWN}, {VK_MENU, false, ALT, WM_KEYUP}}},
        {"F10", {{VK_F10, true, NONE, WM_SYSKEYDOWN}, {VK_F10, false, NONE, WM_SYSKEYUP}}},
    };
    for (const Case& c : cases) {
        // A fresh state per case: Alt's release code depends on what earlier steps of the same
        // case pressed while Alt was down.
        SystemKeyState state;
        for (size_t index = 0; index < c.steps.size(); ++index) {
            const Step& step = c.steps[index];
            // index + 1 numbers the steps from one in the failure message.
            EXPECT_EQ(keyEventCode(state, step.key, step.pressed, step.held), step.code)
                << c.name << ", step " << index + 1;
        }
    }
}
