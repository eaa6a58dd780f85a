// Translation of SDL key events to the key events of platform/window.h:
// virtual-key codes, and which events are system keys.
#pragma once

#include <cstdint>

// The virtual-key code of a key, or 0 for a key the client has no code for.
// Keys are identified by key, not by the character they type: both Shift
// keys are VK_SHIFT, and Shift does not change a letter's code. The keypad's
// digit and decimal keys follow Num Lock (numLock: on when the key went down
// or up): with it on they are VK_NUMPAD0..9 and VK_DECIMAL, never the digit
// keys' codes; with it off they are the navigation keys printed on them.
uint32_t virtualKeyFromSdl(int32_t sdlKeycode, int32_t sdlScancode, bool numLock);

// The modifiers held just before a key went down or up (the key itself not
// counted).
struct HeldModifiers {
    bool alt = false;
    bool control = false;
};

// The modifiers held before an SDL key event, from the modifier state SDL
// reports with it, which already counts the event's own key.
HeldModifiers heldBeforeSdlKey(int32_t sdlKeycode, uint16_t sdlModifiers, bool pressed);

// Whether Alt went down as a system key and no other system key came since:
// its release is then a system key too.
struct SystemKeyState {
    bool altAlone = false;
};

// The event code of a key going down or up: WM_SYSKEYDOWN or WM_SYSKEYUP for
// a system key, else WM_KEYDOWN or WM_KEYUP. System keys are the keys pressed
// or released while Alt is held and Ctrl is not (Ctrl with Alt, AltGr's
// combination on Windows, types and commands as usual), F10, and Alt itself
// going down without Ctrl; Alt's release is one only when nothing else went
// down or up as a system key since Alt went down (Alt tapped on its own).
uint32_t keyEventCode(SystemKeyState& state, uint32_t virtualKey, bool pressed, HeldModifiers held);
