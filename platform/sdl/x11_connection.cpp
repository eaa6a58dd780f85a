/*
 * Finds the file descriptor of the X connection behind an SDL window through SDL's window-manager
 * info, and sorts the X events SDL passes on into key events, keyboard resyncs and the rest,
 * recording the Alt and Control state a key event carries.
 */
#include "platform/sdl/x11_connection.h"

#include <SDL.h>
#include <SDL_syswm.h>

int x11ConnectionDescriptor(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo needs the caller's SDL version in info.version before it fills the rest.
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return -1;
    }
    return ConnectionNumber(info.info.x11.display);
}

X11EventKind classifyX11Event(const SDL_SysWMmsg& message, HeldModifiers& held) {
    if (message.subsystem != SDL_SYSWM_X11) {
        return X11EventKind::Other;
    }
    const XEvent& event = message.msg.x11.event;
    switch (event.type) {
    case KeyPress:
    case KeyRelease:
        held.alt = (event.xkey.state & Mod1Mask) != 0;
        held.control = (event.xkey.state & ControlMask) != 0;
        return X11EventKind::Key;
    case FocusIn:
    case FocusOut:
    case KeymapNotify:
        return X11EventKind::KeyboardResync;
    default:
        return X11EventKind::Other;
    }
}
