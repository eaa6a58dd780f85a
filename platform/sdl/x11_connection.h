// The X display connection behind SDL: its descriptor, for waiting on it,
// and the X events SDL passes on, for telling the key events SDL received
// from the X server from those it makes up itself.
//
// A file of its own: SDL_syswm.h brings in Xlib, whose type Window collides
// with the window layer's record of the same name.
#pragma once

#include "platform/sdl/keymap.h"

struct SDL_Window;
struct SDL_SysWMmsg;

// The descriptor of the X connection the window lives on; -1 when SDL runs
// on another video driver or the window is null.
int x11ConnectionDescriptor(SDL_Window* window);

// What an X event that SDL passed on (SDL_SYSWMEVENT) means for the SDL key
// events that come after it, up to the next one.
enum class X11EventKind {
    // A key press or release: the next SDL key event is that key.
    Key,
    // A change of the keyboard focus, or the X server's report of which keys
    // are down: the SDL key events up to the next X event are SDL's own,
    // bringing its record of held keys up to date (releases on focus loss,
    // presses of modifiers held on focus gain); they reached no window.
    KeyboardResync,
    // Anything else, and messages of another video driver.
    Other,
};

// The kind of the event; for a key event also the modifiers held before it
// went down or up, as the X server tells them with the event (Alt is the
// modifier Mod1; AltGr is not Alt).
X11EventKind classifyX11Event(const SDL_SysWMmsg& message, HeldModifiers& held);
