// Writes the named seeds of the settings_file fuzz target: settings files as
// the client writes them (saveSettings itself, for a spread of nicks and
// addresses: Windows-1252 letters, the longest nick and address, a defaulted
// address), and damaged ones made from those (cut short, length fields
// negative, huge or past the end, a NUL inside a text, texts longer than the
// client writes, control bytes, trailing bytes).
//
//     settings_file_seeds FOLDER            writes the seeds into FOLDER
//     settings_file_seeds --check FOLDER    status 1 when a seed in FOLDER
//                                           differs from what is written now
//
// ./test runs the check on fuzzing/corpus/settings_file, so the seeds follow
// the file layout when it changes (run the first form to renew them).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/client_state.h"
#include "core/constants.h"
#include "startup/settings.h"

namespace {

using Bytes = std::string;

struct Seed {
    std::string name;
    Bytes bytes;
};

Bytes le32(int32_t value) {
    Bytes bytes;
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(char(uint8_t(uint32_t(value) >> shift)));
    return bytes;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The file saveSettings writes for this nick and address (empty: defaulted),
// in the current directory, a private one.
Bytes saved(const char* nick, const char* address) {
    ClientState& s = clientState();
    resetClientState();
    strncpy(s.nickName, nick, sizeof s.nickName - 1);
    s.nickLength = int32_t(strlen(s.nickName));
    s.addressDefaulted = address[0] == '\0';
    s.serverAddress = strdup(s.addressDefaulted ? DEFAULT_SERVER_ADDRESS : address);
    saveSettings();
    free(s.serverAddress);
    s.serverAddress = nullptr;
    Bytes bytes = readFile(SETTINGS_FILE_NAME);
    std::filesystem::remove(SETTINGS_FILE_NAME);
    return bytes;
}

Bytes withLength(Bytes bytes, size_t at, int32_t length) {
    Bytes field = le32(length);
    bytes.replace(at, 4, field);
    return bytes;
}

std::vector<Seed> seeds() {
    const Bytes anna = saved("Anna", "10.0.0.5");                   // 4, 8
    const Bytes juergen = saved("J\xFCrgen", "192.168.178.20");     // 6, 14
    const Bytes longest = saved("fifteen_chars_x", "255.255.255.255");
    std::vector<Seed> all = {
        {"saved_anna", anna},
        {"saved_umlaut_nick", juergen},
        {"saved_eszett_defaulted", saved("Gr\xF6\xDF" "enwahn", "")},
        {"saved_euro_sign", saved("\x80uro-Zo\xEB", "127.0.0.1")},
        {"saved_one_letter", saved("X", "1.2.3.4")},
        {"saved_longest", longest},
        {"saved_defaulted", saved("Bob", "")},
        // Damaged: cut short at every part of the layout.
        {"empty", Bytes()},
        {"cut_in_nick_length", anna.substr(0, 2)},
        {"cut_in_nick", anna.substr(0, 6)},
        {"cut_in_address_length", anna.substr(0, 10)},
        {"cut_in_address", anna.substr(0, 14)},
        // Length fields negative, huge, past the end.
        {"nick_length_negative", withLength(anna, 0, -3)},
        {"nick_length_lowest", withLength(anna, 0, INT32_MIN)},
        {"nick_length_huge", withLength(anna, 0, INT32_MAX)},
        {"nick_length_past_end", withLength(juergen, 0, 40)},
        {"nick_length_zero", withLength(anna, 0, 0)},
        {"address_length_negative", withLength(anna, 8, -1)},
        {"address_length_huge", withLength(juergen, 10, INT32_MAX)},
        {"address_length_past_end", withLength(anna, 8, 9)},
        // NUL inside the texts.
        {"nul_in_nick", Bytes(anna).replace(6, 1, 1, '\0')},
        {"nul_in_address", Bytes(juergen).replace(17, 1, 1, '\0')},
        // Written by someone else: longer texts, control bytes, bytes after the end.
        {"nick_over_fifteen", le32(20) + "ABCDEFGHIJKLMNOPQRST" + le32(15) + "255.255.255.255"},
        {"address_over_fifteen", le32(3) + "Eve" + le32(24) + "100.100.100.100:19503xyz"},
        // A line break in a text was once shown as a second line in the single-line field.
        {"control_bytes", le32(6) + "a\r\nb\tc" + le32(5) + "\x1b[2J\x7f"},
        {"long_texts", le32(300) + Bytes(300, 'W') + le32(1000) + Bytes(1000, '1')},
        {"trailing_bytes", longest + "junk after the address"},
    };
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    bool check = argc == 3 && strcmp(argv[1], "--check") == 0;
    if (argc != 2 && !check) {
        fprintf(stderr, "usage: settings_file_seeds [--check] FOLDER\n");
        return 2;
    }
    std::filesystem::path folder = std::filesystem::absolute(argv[argc - 1]);
    char pattern[] = "/tmp/plumo-settings-seeds-XXXXXX";
    if (!mkdtemp(pattern)) {
        fprintf(stderr, "settings_file_seeds: cannot make a temporary directory\n");
        return 1;
    }
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(pattern);
    std::vector<Seed> all = seeds();
    std::filesystem::current_path(previous);
    std::filesystem::remove(pattern);

    int differing = 0;
    if (!check) std::filesystem::create_directories(folder);
    for (const Seed& seed : all) {
        std::filesystem::path path = folder / seed.name;
        if (check) {
            if (!std::filesystem::is_regular_file(path) || readFile(path) != seed.bytes) {
                fprintf(stderr, "settings_file_seeds: %s is not what the client writes now\n", path.c_str());
                ++differing;
            }
        } else {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(seed.bytes.data(), std::streamsize(seed.bytes.size()));
            if (!out) {
                fprintf(stderr, "settings_file_seeds: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    if (check) {
        if (differing > 0) {
            fprintf(stderr, "settings_file_seeds: renew them with: settings_file_seeds %s\n", folder.c_str());
            return 1;
        }
        printf("%zu seeds in %s are current\n", all.size(), folder.c_str());
    } else {
        printf("%zu seeds in %s\n", all.size(), folder.c_str());
    }
    return 0;
}
