// The two login dialogs: the nick and the server address.
//
// runLoginDialog shows one modally. The parts are declared too, so that
// tests can drive a dialog: create it, inject events, then run its modal
// loop; runLoginDialog is createLoginDialog followed by runDialog.
#pragma once

#include <cstdint>

#include "platform/window.h"

enum class LoginDialogKind {
    Nick,           // "Bitte gib deinen (Nick-)Namen hier ein:"
    ServerAddress,  // "IP-Adresse des kobal-Servers:"
};

// Shows the dialog modally. Returns a heap text (malloc, at most 15 characters,
// NUL-terminated, owned and freed by the caller), or null when the dialog was
// closed without OK. OK on an empty field returns an empty text.
char* runLoginDialog(LoginDialogKind kind);

// Parts
constexpr int32_t LOGIN_EDIT_ID = 1005;
constexpr int32_t LOGIN_OK_ID = 1001;

// Sets the preload flag of the kind (and clears the other one), then makes
// the dialog window; null when no window can be made.
Window* createLoginDialog(LoginDialogKind kind);

// The procedure both dialogs share: focus to the edit field at every
// (de)activation and the one-time preload from the settings file; OK ends
// the dialog with a heap text of at most 15 characters; the close box
// destroys the dialog, which ends it without a result. Nonzero when handled.
intptr_t loginDialogProc(Window* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
