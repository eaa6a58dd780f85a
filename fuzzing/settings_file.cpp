// Fuzz target: the settings file "plumo.conf", the whole way its texts go in
// the client. The input is the file's bytes. They are written to plumo.conf
// in a private temporary directory, then:
//
//   1. readStoredNick and readStoredAddress: each text must hold no NUL and
//      be exactly the file's bytes at the offsets the layout gives (computed
//      here independently, see startup/settings.h), so never longer than the
//      file allows;
//   2. the nick dialog, then the address dialog, on the headless backend: the
//      activation preloads the stored text into the edit field, selected
//      whole, with the focus on the field; the dialog is painted, the field
//      on one line (whatever bytes the text holds); Return
//      (OK) ends it with a heap text of at most 15 bytes, the first 15 of
//      what the field shows;
//   3. as the start sequence goes on: with a nick, the nick and the address
//      (or the defaulted one, for an empty address) are saved, and the file
//      written must hold exactly that layout, and the readers must give the
//      same texts back.
//
// A violation aborts with one line naming it (the fuzzer reports a crash);
// leaks are ASan's (every heap text is freed here, as the client frees it).
// The working directory is the private one only while an input runs, so
// libFuzzer's own relative paths (inputs, artifacts) stay the caller's.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define PLUMO_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLUMO_LEAK_CHECKED 1
#endif
#endif
#ifdef PLUMO_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#include "core/client_state.h"
#include "core/constants.h"
#include "core/format.h"
#include "platform/dialog.h"
#include "platform/edit_field.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "platform/text.h"
#include "platform/window.h"
#include "startup/login_dialog.h"
#include "startup/settings.h"

namespace {

constexpr size_t RESULT_LIMIT = 15;  // bytes a login dialog gives at most

std::string privateDirectory;  // made at initialisation
int callerDirectory = -1;      // the working directory to return to after each input

// The private directory goes at exit with the one file this target writes in
// it; anything else found there (nothing should be) is left alone.
void removePrivateDirectory() {
    if (privateDirectory.empty()) return;
    std::string file = privateDirectory + "/" + SETTINGS_FILE_NAME;
    unlink(file.c_str());
    rmdir(privateDirectory.c_str());
}

// One line naming the violation, then the crash the fuzzer reports (which
// keeps the input); the private directory goes first, as at a normal exit.
[[noreturn]] PLUMO_PRINTF_FORMAT(1, 2) void violation(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    fputs("settings_file: ", stderr);
    vfprintf(stderr, format, arguments);
    fputc('\n', stderr);
    va_end(arguments);
    removePrivateDirectory();
    abort();
}

void enterPrivateDirectory() {
    if (chdir(privateDirectory.c_str()) != 0) violation("cannot enter the private directory");
}

void leavePrivateDirectory() {
    if (fchdir(callerDirectory) != 0) violation("cannot return to the caller's directory");
}

int32_t le32(const uint8_t* bytes) {
    return int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                   uint32_t(bytes[3]) << 24);
}

// The text of the length field at offset `at`: the bytes after the field, as
// many as it says but no more than the file holds, up to a NUL. Empty when
// the field is incomplete or not positive.
std::string layoutText(const uint8_t* data, size_t size, size_t at) {
    if (at > size || size - at < 4) return {};
    int32_t length = le32(data + at);
    if (length <= 0) return {};
    size_t start = at + 4;
    size_t count = std::min(size_t(length), size - start);
    std::string text(reinterpret_cast<const char*>(data + start), count);
    return text.substr(0, text.find('\0'));
}

struct StoredTexts {
    std::string nick;
    std::string address;
};

// What the file holds where the layout puts the nick and the address. The
// address's length field follows the nick's N bytes; a negative N leaves
// nothing to find it by.
StoredTexts textsByLayout(const uint8_t* data, size_t size) {
    StoredTexts texts;
    texts.nick = layoutText(data, size, 0);
    int32_t nickLength = size >= 4 ? le32(data) : 0;
    if (nickLength >= 0) texts.address = layoutText(data, size, 4 + size_t(nickLength));
    return texts;
}

void writeSettingsFile(const uint8_t* data, size_t size) {
    FILE* file = fopen(SETTINGS_FILE_NAME, "wb");
    if (!file) violation("cannot write plumo.conf in the private directory");
    if (size > 0 && fwrite(data, 1, size, file) != size) violation("cannot write plumo.conf in full");
    if (fclose(file) != 0) violation("cannot close plumo.conf");
}

std::string readSettingsFile() {
    std::string bytes;
    FILE* file = fopen(SETTINGS_FILE_NAME, "rb");
    if (!file) return bytes;
    char buffer[256];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
    fclose(file);
    return bytes;
}

// `allowed`: the most bytes the file can hold for the text beside the length fields.
void checkStoredText(const std::string& text, const std::string& expected, size_t allowed, const char* what) {
    if (text.find('\0') != std::string::npos) violation("the stored %s holds a NUL", what);
    if (text.size() > allowed)
        violation("the stored %s (%zu bytes) is longer than the file allows (%zu)", what, text.size(), allowed);
    if (text != expected) violation("the stored %s is not the file's bytes where the layout puts it", what);
}

// The edit field is one line high: its painted text area holds nothing of a
// second line. Below the text's line, down to the field's two-pixel frame,
// every pixel is the field's white.
void checkFieldShowsOneLine(Window* dialog) {
    Rect field{};
    Surface* frame = windowFrame(dialog);
    if (!frame || !dialogItemRect(dialog, LOGIN_EDIT_ID, field)) violation("the edit field has no place");
    int32_t lineHeight = textLineHeight();
    int32_t textBottom = field.top + (field.bottom - field.top - lineHeight) / 2 + lineHeight;
    for (int32_t y = textBottom; y < field.bottom - 2; ++y) {
        for (int32_t x = field.left + 2; x < field.right - 2; ++x) {
            if (getPixel(*frame, x, y) != rgb(255, 255, 255)) violation("the edit field shows a second line");
        }
    }
}

// One login dialog from its creation to OK: the activation preloads `stored`,
// the dialog paints, Return ends it. Returns its heap text.
char* confirmDialog(LoginDialogKind kind, const std::string& stored) {
    ClientState& s = clientState();
    Window* dialog = createLoginDialog(kind);
    if (!dialog) violation("no dialog window");
    WindowEvent event;
    while (peekEvent(event)) dispatchEvent(event);  // the activation, then the paint

    if (s.preloadNick || s.preloadAddress) violation("the activation left a preload flag set");
    if (dialogFocusId(dialog) != LOGIN_EDIT_ID) violation("the edit field has no focus after the activation");
    const EditField* field = dialogEditField(dialog, LOGIN_EDIT_ID);
    if (!field) violation("the dialog has no edit field");
    if (field->text != stored) violation("the edit field does not show the stored text");
    if (editSelectionStart(*field) != 0 || editSelectionEnd(*field) != int32_t(stored.size()))
        violation("the preloaded text is not selected whole");
    if (field->scroll < 0) violation("the edit field scrolled to a negative offset");
    checkFieldShowsOneLine(dialog);
    std::string shown = field->text;

    headlessInject(dialog, WM_KEYDOWN, VK_RETURN, 0);
    headlessInject(dialog, WM_KEYUP, VK_RETURN, 0);
    char* result = reinterpret_cast<char*>(runDialog(dialog));
    if (!result) violation("OK ended the dialog without a text");
    size_t length = strnlen(result, RESULT_LIMIT + 1);
    if (length > RESULT_LIMIT) violation("the dialog's text is longer than 15 bytes");
    if (shown.compare(0, RESULT_LIMIT, result) != 0) violation("the dialog's text is not what its field shows");
    return result;
}

// The start sequence after the dialogs: the nick and the address as the
// client keeps them, saved, read back.
void roundTrip(const char* nick, const char* address) {
    ClientState& s = clientState();
    size_t nickLength = strlen(nick);
    memset(s.nickName, 0, sizeof s.nickName);
    memcpy(s.nickName, nick, nickLength);
    s.nickLength = int32_t(nickLength);
    s.addressDefaulted = address[0] == '\0';
    s.serverAddress = strdup(s.addressDefaulted ? DEFAULT_SERVER_ADDRESS : address);
    if (!s.serverAddress) violation("out of memory");
    saveSettings();
    free(s.serverAddress);
    s.serverAddress = nullptr;

    std::string savedAddress = s.addressDefaulted ? "" : address;
    std::string expected;
    auto appendLength = [&expected](size_t length) {
        for (int shift = 0; shift < 32; shift += 8) expected.push_back(char(uint8_t(length >> shift)));
    };
    appendLength(nickLength);
    expected += nick;
    appendLength(savedAddress.size());
    expected += savedAddress;
    if (readSettingsFile() != expected) violation("the saved file is not the layout of the nick and the address");
    if (readStoredNick() != nick) violation("the saved nick does not read back");
    if (readStoredAddress() != savedAddress) violation("the saved address does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/plumo-settings-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        fprintf(stderr, "settings_file: cannot make a private directory from %s\n", pattern.c_str());
        exit(1);
    }
    privateDirectory = pattern;
    atexit(removePrivateDirectory);
    callerDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (callerDirectory < 0) {
        fprintf(stderr, "settings_file: cannot open the working directory\n");
        exit(1);
    }
    // Once per process: the headless display and the font the dialogs
    // measure with. fontconfig loses some memory while it parses its
    // configuration, once; that is not this program's leak, and without
    // full unwinding (which would halve the executions a second) no
    // suppression could tell it from ours, so the leak check skips what the
    // initialisation allocates. Every input is checked in full.
#ifdef PLUMO_LEAK_CHECKED
    __lsan_disable();
#endif
    bool ready = platformInit() && textInit();
#ifdef PLUMO_LEAK_CHECKED
    __lsan_enable();
#endif
    if (!ready) {
        fprintf(stderr, "settings_file: no font for the dialogs\n");
        exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enterPrivateDirectory();
    headlessReset();
    resetClientState();
    writeSettingsFile(data, size);

    StoredTexts expected = textsByLayout(data, size);
    std::string nick = readStoredNick();
    std::string address = readStoredAddress();
    checkStoredText(nick, expected.nick, size < 4 ? 0 : size - 4, "nick");
    checkStoredText(address, expected.address, size < 8 ? 0 : size - 8, "address");
    if (!address.empty() && nick.size() + address.size() > size - 8)
        violation("the stored nick and address overlap in the file");

    char* nickResult = confirmDialog(LoginDialogKind::Nick, nick);
    // The client ends after an empty nick; its address dialog is still run
    // here, since its preload does not depend on the nick.
    char* addressResult = confirmDialog(LoginDialogKind::ServerAddress, address);
    // An empty nick ends the client before anything is saved.
    if (nickResult[0] != '\0') roundTrip(nickResult, addressResult);
    free(nickResult);
    free(addressResult);

    headlessReset();
    leavePrivateDirectory();
    return 0;
}
