// The game's recording: the file's life from the NewGame to the end record,
// the records of every message, the write once a pass, and --record-keep.
#include "server/recorder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/assert.h"
#include "wire/wire.h"
#include "server/log.h"
#include "server/server.h"

// Names tried for one start time (n = 1, 2, ...) before giving up: only a
// folder that somebody else fills with our names at that very second gets
// that far.
constexpr int MAX_NAME_ATTEMPTS = 1000;

static const char* endText(RecordingEnd reason) {
    switch (reason) {
    case RecordingEnd::Won: return "won";
    case RecordingEnd::GameOver: return "game over";
    case RecordingEnd::Abandoned: return "abandoned";
    case RecordingEnd::ServerStopped: return "server stopped";
    case RecordingEnd::None: break;
    }
    return "?";
}

static uint64_t wallClockMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

static uint32_t deltaSinceLast(GameRecorder& r) {
    uint64_t now = nowMs();
    uint64_t delta = now > r.lastRecordMs ? now - r.lastRecordMs : 0;
    r.lastRecordMs = now;
    return static_cast<uint32_t>(std::min<uint64_t>(delta, UINT32_MAX));
}

// --- File names and the folder's bound ---------------------------------------------

std::string recordingFileName(uint64_t unixMs, int n) {
    tm utc = utcTime(static_cast<time_t>(unixMs / 1000));
    char name[64];
    snprintf(name, sizeof name, "%04d%02d%02d-%02d%02d%02d-%d%s", utc.tm_year + 1900, utc.tm_mon + 1,
             utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, n, RECORDING_EXTENSION);
    return name;
}

static bool allDigits(const std::string& text, size_t from, size_t count) {
    if (from + count > text.size()) return false;
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

bool isRecordingFileName(const std::string& name) {
    const size_t extension = strlen(RECORDING_EXTENSION);
    // 8 digits, '-', 6 digits, '-', the number (1..9 digits, no leading 0), the extension.
    if (name.size() < 17 + extension || name.size() > 25 + extension) return false;
    if (name.compare(name.size() - extension, extension, RECORDING_EXTENSION) != 0) return false;
    if (!allDigits(name, 0, 8) || name[8] != '-' || !allDigits(name, 9, 6) || name[15] != '-') return false;
    size_t digits = name.size() - extension - 16;
    return digits >= 1 && allDigits(name, 16, digits) && name[16] != '0';
}

// Oldest first: by the start time in the name, then by its number.
static bool olderRecording(const std::string& a, const std::string& b) {
    int order = a.compare(0, 15, b, 0, 15);
    if (order != 0) return order < 0;
    if (a.size() != b.size()) return a.size() < b.size();  // fewer digits: the smaller number
    return a < b;
}

// Removes the oldest of the server's own recordings beyond --record-keep;
// one log line for all of them.
static void pruneFolder(const Server& s) {
    const std::string& folder = s.options.recordDir;
    int keep = s.options.recordKeep;
    if (keep <= 0) return;
    std::vector<std::string> names;
    if (!listFiles(folder, names)) {
        logLine("recording: cannot list %s to keep %d recordings: %s", folder.c_str(), keep,
                fileErrorText().c_str());
        return;
    }
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return !isRecordingFileName(name); }),
                names.end());
    if (names.size() <= static_cast<size_t>(keep)) return;
    std::sort(names.begin(), names.end(), olderRecording);
    size_t excess = names.size() - static_cast<size_t>(keep);
    size_t removed = 0;
    std::string failure;
    for (size_t i = 0; i < excess; ++i) {
        if (removeFile(folder + "/" + names[i])) {
            ++removed;
        } else if (failure.empty()) {
            failure = names[i] + ": " + fileErrorText();
        }
    }
    if (failure.empty()) {
        logLine("recording: removed the %zu oldest recording%s in %s (keeping %d)", removed,
                removed == 1 ? "" : "s", folder.c_str(), keep);
    } else {
        logLine("recording: removed %zu of the %zu oldest recordings in %s (keeping %d); cannot remove %s",
                removed, excess, folder.c_str(), keep, failure.c_str());
    }
}

// --- The recording's life -------------------------------------------------------------

void checkRecordFolder(const Server& s) {
    if (s.options.recordDir.empty()) return;
    std::string problem = folderProblem(s.options.recordDir);
    if (!problem.empty()) {
        logLine("recording: warning: %s is not a writable directory (%s); games are not recorded until it is",
                s.options.recordDir.c_str(), problem.c_str());
    }
}

// Closes the file after a failed write: what was written stays, cut back to
// the last whole record (a write that failed half-way may have left part of
// one). A file that got nothing, not even its header, is no recording and
// is removed.
static void abandonFile(GameRecorder& r) {
    std::string reason = fileErrorText();
    truncateFile(r.file, r.written);
    closeFile(r.file);
    if (r.written == 0) {
        removeFile(r.path);
        logLine("recording: warning: writing %s failed: %s; this game is not recorded (the empty file is removed)",
                r.path.c_str(), reason.c_str());
    } else {
        logLine("recording: warning: writing %s failed: %s; the rest of this game is not recorded "
                "(%llu bytes kept)",
                r.path.c_str(), reason.c_str(), static_cast<unsigned long long>(r.written));
    }
    r = GameRecorder{};
}

void startRecording(Server& s, const std::vector<Connection*>& players) {
    GameRecorder& r = s.recorder;
    if (r.active) endRecording(s, RecordingEnd::Abandoned);
    if (s.options.recordDir.empty()) return;

    RecordingHeader header;
    header.startedUnixMs = wallClockMs();
    header.mode = s.game.mode;
    header.level = static_cast<uint8_t>(s.game.level);
    for (const Connection* p : players) {
        RecordedPlayer player;
        player.number = static_cast<uint8_t>(p->number);
        player.gamesWon = static_cast<uint16_t>(std::min(p->gamesWon, 0xFFFF));
        if (p->hasNick) player.nick = p->nick;
        header.players.push_back(player);
    }

    const std::string& folder = s.options.recordDir;
    FileHandle file = INVALID_FILE_HANDLE;
    std::string path;
    CreateOutcome outcome = CreateOutcome::Exists;
    for (int n = 1; n <= MAX_NAME_ATTEMPTS && outcome == CreateOutcome::Exists; ++n) {
        path = folder + "/" + recordingFileName(header.startedUnixMs, n);
        outcome = createNewFile(path, file);
    }
    if (outcome != CreateOutcome::Created) {
        logLine("recording: warning: cannot create a recording in %s: %s; this game is not recorded",
                folder.c_str(),
                outcome == CreateOutcome::Exists ? "every name for this second is taken" : fileErrorText().c_str());
        return;
    }
    r = GameRecorder{};
    r.active = true;
    r.file = file;
    r.path = path;
    r.lastRecordMs = nowMs();
    encodeRecordingHeader(header, r.pending);
    logLine("recording game to %s", path.c_str());
    pruneFolder(s);
}

void recordMessage(Server& s, int8_t sender, uint8_t opcode, const uint8_t* payload, size_t payloadLength) {
    GameRecorder& r = s.recorder;
    if (!r.active) return;
    size_t length = MESSAGE_HEADER_SIZE + payloadLength;
    PLUMO_ASSERT(length <= MAX_MESSAGE_LENGTH);
    uint8_t message[MAX_MESSAGE_LENGTH];
    message[0] = static_cast<uint8_t>(sender);
    message[1] = opcode;
    if (payloadLength > 0) memcpy(message + 2, payload, payloadLength);
    encodeRecordedMessage(deltaSinceLast(r), message, length, r.pending);
    r.messages += 1;
}

void flushRecording(Server& s) {
    GameRecorder& r = s.recorder;
    if (!r.active || r.pending.empty()) return;
    if (!writeFile(r.file, r.pending.data(), r.pending.size())) {
        abandonFile(r);
        return;
    }
    r.written += r.pending.size();
    r.pending.clear();
}

void endRecording(Server& s, RecordingEnd reason) {
    GameRecorder& r = s.recorder;
    if (!r.active) return;
    encodeRecordingEnd(deltaSinceLast(r), reason, r.pending);
    flushRecording(s);
    if (!r.active) return;  // the last write failed and said so
    closeFile(r.file);
    logLine("recording ended (%s): %s, %llu messages, %llu bytes", endText(reason), r.path.c_str(),
            static_cast<unsigned long long>(r.messages), static_cast<unsigned long long>(r.written));
    r = GameRecorder{};
}
