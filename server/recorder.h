// kobalserv --record DIR: one recording file per game (the format is
// recording/recording.h's). The rules say when a game starts and ends; the
// connections (connections.cpp) hand over every message they queue for the
// game's players; the loop writes what piled up once a pass.
//
// A recording never holds the game up: records go to a buffer in memory and
// reach the file in one write a pass, so a killed server loses at most that
// pass. Any failure (no folder, no room, a write error) is one warning line
// in the log and the end of that game's recording; the game goes on and the
// next one tries again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "recording/recording.h"
#include "server/system/system.h"

struct Connection;
struct Server;

constexpr int DEFAULT_RECORD_KEEP = 100;   // recordings --record-keep leaves in the folder

// The recording of the game in progress (process lifetime; one at a time).
struct GameRecorder {
    bool active = false;            // a file is open and takes records
    FileHandle file = INVALID_FILE_HANDLE;
    std::string path;               // DIR/NAME, for the log
    uint64_t lastRecordMs = 0;      // monotonic time of the last record (the start at first)
    std::vector<uint8_t> pending;   // records not written yet
    uint64_t written = 0;           // bytes in the file
    uint64_t messages = 0;          // message records so far
};

// At start-up with --record: one warning line when the folder is not a
// writable directory now (the server starts all the same).
void checkRecordFolder(const Server& s);
// A game starts: ends a recording still open (replaced), then, with
// --record, creates the new file (players in join order, as they are now)
// and prunes the folder to --record-keep. Call before the NewGame is sent,
// which becomes the first record.
void startRecording(Server& s, const std::vector<Connection*>& players);
// One message the server queued for the game's players; ignored when no
// recording is active. A message to several players is recorded once.
void recordMessage(Server& s, int8_t sender, uint8_t opcode, const uint8_t* payload, size_t payloadLength);
// Writes what piled up (once a loop pass).
void flushRecording(Server& s);
// The game ended: the end record, the last write, the file closed.
void endRecording(Server& s, RecordingEnd reason);

// "YYYYMMDD-HHMMSS-<n>.kobalrec" for a UTC time and n >= 1.
std::string recordingFileName(uint64_t unixMs, int n);
// True when name has exactly that pattern: the only files --record-keep
// ever removes.
bool isRecordingFileName(const std::string& name);
