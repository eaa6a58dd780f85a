// SDL keys to virtual-key codes and key events.
//
// Letters follow the keycode, that is, what the key types in the active
// layout: on a German keyboard the key right of T is Z (0x5A), on AZERTY the
// key left of Z types A and gives 0x41, as the virtual-key codes of Windows
// do. Layouts whose letter keys type no Latin letter (Cyrillic, Greek) fall
// back to the letter printed at that position on a US keyboard, again as on
// Windows. Digits of the main keyboard are found by position as well, since
// AZERTY number keys type symbols but are still the digit keys. The keypad's
// digit keys are found by position too: SDL reports them as keypad digits
// whatever Num Lock says, and Num Lock decides, as on Windows, whether they
// are digits or the navigation keys printed on them.
#include "platform/sdl/keymap.h"

#include <SDL_keyboard.h>
#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include "platform/window.h"

namespace {

constexpr uint32_t VK_DIGIT_0 = 0x30;
constexpr uint32_t VK_LETTER_A = 0x41;

// The keypad digit 0..9 of a key, by its place or else by its keycode; -1
// for other keys.
int keypadDigit(int32_t keycode, int32_t scancode) {
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
        return scancode - SDL_SCANCODE_KP_1 + 1;
    }
    if (keycode >= SDLK_KP_1 && keycode <= SDLK_KP_9) {
        return int(keycode - SDLK_KP_1) + 1;
    }
    return scancode == SDL_SCANCODE_KP_0 || keycode == SDLK_KP_0 ? 0 : -1;
}

// The keypad's digit keys without Num Lock, 0 to 9.
constexpr uint32_t KEYPAD_NAVIGATION[10] = {VK_INSERT, VK_END,   VK_DOWN, VK_NEXT, VK_LEFT,
                                            VK_CLEAR,  VK_RIGHT, VK_HOME, VK_UP,   VK_PRIOR};

// The modifier flag of SDL's modifier state that a key sets while it is
// down, for Alt and Ctrl; 0 for other keys.
uint16_t altOrControlFlag(int32_t keycode) {
    switch (keycode) {
    case SDLK_LALT: return KMOD_LALT;
    case SDLK_RALT: return KMOD_RALT;
    case SDLK_LCTRL: return KMOD_LCTRL;
    case SDLK_RCTRL: return KMOD_RCTRL;
    default: return 0;
    }
}

}  // namespace

uint32_t virtualKeyFromSdl(int32_t sdlKeycode, int32_t sdlScancode, bool numLock) {
    int digit = keypadDigit(sdlKeycode, sdlScancode);
    if (digit >= 0) {
        return numLock ? VK_NUMPAD0 + uint32_t(digit) : KEYPAD_NAVIGATION[digit];
    }
    if (sdlScancode == SDL_SCANCODE_KP_PERIOD || sdlKeycode == SDLK_KP_PERIOD) {
        return numLock ? VK_DECIMAL : VK_DELETE;
    }
    if (sdlKeycode >= 'a' && sdlKeycode <= 'z') {
        return VK_LETTER_A + uint32_t(sdlKeycode - 'a');
    }
    if (sdlKeycode >= 'A' && sdlKeycode <= 'Z') {
        return VK_LETTER_A + uint32_t(sdlKeycode - 'A');
    }
    if (sdlKeycode >= '0' && sdlKeycode <= '9') {
        return VK_DIGIT_0 + uint32_t(sdlKeycode - '0');
    }
    if (sdlScancode >= SDL_SCANCODE_1 && sdlScancode <= SDL_SCANCODE_9) {
        return VK_DIGIT_0 + 1 + uint32_t(sdlScancode - SDL_SCANCODE_1);
    }
    if (sdlScancode == SDL_SCANCODE_0) {
        return VK_DIGIT_0;
    }

    switch (sdlKeycode) {
        case SDLK_BACKSPACE: return VK_BACK;
        case SDLK_TAB: return VK_TAB;
        case SDLK_RETURN:
        case SDLK_RETURN2:
        case SDLK_KP_ENTER: return VK_RETURN;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return VK_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT: return VK_MENU;
        case SDLK_PAUSE: return VK_PAUSE;
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_SPACE: return VK_SPACE;
        case SDLK_PAGEUP: return VK_PRIOR;
        case SDLK_PAGEDOWN: return VK_NEXT;
        case SDLK_END: return VK_END;
        case SDLK_HOME: return VK_HOME;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_UP: return VK_UP;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_INSERT: return VK_INSERT;
        case SDLK_DELETE: return VK_DELETE;
        case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
        case SDLK_KP_PLUS: return VK_ADD;
        case SDLK_KP_MINUS: return VK_SUBTRACT;
        case SDLK_PLUS:
        case SDLK_EQUALS: return VK_OEM_PLUS;
        case SDLK_MINUS: return VK_OEM_MINUS;
        default: break;
    }
    if (sdlKeycode >= SDLK_F1 && sdlKeycode <= SDLK_F12) {
        return VK_F1 + uint32_t(sdlKeycode - SDLK_F1);
    }

    // A letter key whose layout types something other than a Latin letter.
    if (sdlScancode >= SDL_SCANCODE_A && sdlScancode <= SDL_SCANCODE_Z &&
        (sdlKeycode & SDLK_SCANCODE_MASK) == 0 && sdlKeycode > 0x7F) {
        return VK_LETTER_A + uint32_t(sdlScancode - SDL_SCANCODE_A);
    }
    return 0;
}

HeldModifiers heldBeforeSdlKey(int32_t sdlKeycode, uint16_t sdlModifiers, bool pressed) {
    uint16_t own = altOrControlFlag(sdlKeycode);
    uint16_t before = pressed ? uint16_t(sdlModifiers & ~own) : uint16_t(sdlModifiers | own);
    return HeldModifiers{(before & KMOD_ALT) != 0, (before & KMOD_CTRL) != 0};
}

uint32_t keyEventCode(SystemKeyState& state, uint32_t virtualKey, bool pressed, HeldModifiers held) {
    bool system;
    if (virtualKey == VK_MENU) {
        if (pressed) {
            system = !held.control;
            state.altAlone = system;
        } else {
            system = state.altAlone;
            state.altAlone = false;
        }
    } else {
        system = virtualKey == VK_F10 || (held.alt && !held.control);
        if (system) {
            state.altAlone = false;
        }
    }
    if (system) {
        return pressed ? WM_SYSKEYDOWN : WM_SYSKEYUP;
    }
    return pressed ? WM_KEYDOWN : WM_KEYUP;
}
