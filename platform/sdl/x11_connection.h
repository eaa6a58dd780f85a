// The X display connection behind an SDL window, for waiting on it.
//
// A file of its own: SDL_syswm.h brings in Xlib, whose type Window collides
// with the window layer's record of the same name.
#pragma once

struct SDL_Window;

// The descriptor of the X connection the window lives on; -1 when SDL runs
// on another video driver or the window is null.
int x11ConnectionDescriptor(SDL_Window* window);
