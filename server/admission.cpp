// Admission of new connections and the log of refusals.
//
// Each IPv4 address has a budget of new connections: CONNECT_BURST at once,
// refilled at CONNECT_RATE per second. Players behind one address (a NAT,
// bots started together) fit in the burst; a peer that reconnects in a loop
// is held to the rate, so its accepted connections, and their log lines, are
// few. Everything beyond is closed right after accept; those refusals are
// what could still flood the log, so per address only the first is written
// in full and the rest are counted and written as one line per
// REFUSAL_REPORT_MS.
//
// The records live in Server::addresses and are forgotten once an address has
// its whole burst back and no refusals to report: the table holds only the
// addresses that connected in the last CONNECT_BURST / CONNECT_RATE seconds.
#include "server/admission.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "server/connections.h"
#include "server/log.h"
#include "server/server.h"

static std::string addressText(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

static const char* rateReason() {
    static char text[96];
    if (text[0] == '\0') {
        snprintf(text, sizeof text, "more than %g new connections a second (%g at once) from this address",
                 CONNECT_RATE, CONNECT_BURST);
    }
    return text;
}

static const char* fullReason() {
    static char text[48];
    if (text[0] == '\0') snprintf(text, sizeof text, "server full (%d players)", MAX_PLAYER_NUMBER);
    return text;
}

const char* admissionRefusal(Server& s, uint32_t address, uint64_t now) {
    auto [entry, added] = s.addresses.try_emplace(address);
    AddressRecord& record = entry->second;
    if (added) {
        record.connections.updatedAtMs = now;
        s.addressesDueMs = std::min(s.addressesDueMs, now + 1000);
    }
    refillBucket(record.connections, now);
    if (!bucketHasToken(record.connections)) return rateReason();
    if (freeNumber(s) == 0) return fullReason();
    spendBucketToken(record.connections);
    return nullptr;
}

void logRefusal(Server& s, uint32_t address, const std::string& peerText, const char* reason, uint64_t now) {
    AddressRecord& record = s.addresses[address];
    if (record.windowStartMs == 0) {
        logLine("refused %s: %s", peerText.c_str(), reason);
        record.windowStartMs = now;
        record.refusedInWindow = 0;
        s.addressesDueMs = std::min(s.addressesDueMs, now + REFUSAL_REPORT_MS);
        return;
    }
    record.refusedInWindow += 1;
    record.lastReason = reason;
}

// Which refusal counts a review writes.
enum class Counts {
    Due,  // those whose REFUSAL_REPORT_MS are over
    All,  // every open one (the process ends)
};

// Writes the count of record's window when it is over (or when all are
// written) and opens the next one while refusals go on.
static void closeWindow(uint32_t address, AddressRecord& record, uint64_t now, Counts counts) {
    if (record.windowStartMs == 0) return;
    if (counts == Counts::Due && now < record.windowStartMs + REFUSAL_REPORT_MS) return;
    if (record.refusedInWindow == 0) {
        record.windowStartMs = 0;   // over: the next refusal is written in full again
        return;
    }
    uint64_t seconds = (now - record.windowStartMs + 500) / 1000;
    logLine("refused %s: %d more connections in the last %llu s (the last: %s)", addressText(address).c_str(),
            record.refusedInWindow, static_cast<unsigned long long>(seconds), record.lastReason.c_str());
    record.refusedInWindow = 0;
    record.windowStartMs = now;
}

static void review(Server& s, uint64_t now, Counts counts) {
    uint64_t next = now + 1000;
    for (auto entry = s.addresses.begin(); entry != s.addresses.end();) {
        AddressRecord& record = entry->second;
        closeWindow(entry->first, record, now, counts);
        refillBucket(record.connections, now);
        if (record.windowStartMs == 0 && bucketIsFull(record.connections)) {
            entry = s.addresses.erase(entry);
            continue;
        }
        if (record.windowStartMs != 0) next = std::min(next, record.windowStartMs + REFUSAL_REPORT_MS);
        ++entry;
    }
    s.addressesDueMs = next;
}

void reviewAddresses(Server& s, uint64_t now) {
    if (now >= s.addressesDueMs) review(s, now, Counts::Due);
}

void reportRefusalsNow(Server& s) { review(s, nowMs(), Counts::All); }

int64_t addressReviewWait(const Server& s, uint64_t now) {
    if (s.addresses.empty()) return -1;
    return s.addressesDueMs > now ? static_cast<int64_t>(std::min<uint64_t>(s.addressesDueMs - now, 1000)) : 0;
}
