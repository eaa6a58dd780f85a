// Who may connect. Every accepted socket is weighed here before it gets a
// player number, and every refusal is logged here, summed up per address so
// that a peer reconnecting hundreds of times a second cannot fill the disk.
#pragma once

#include <cstdint>
#include <string>

struct Server;

// Why a new connection from address is turned away now, or nullptr to take
// it: its address is over CONNECT_RATE (bursts of CONNECT_BURST), or every
// player number is taken. Taking it spends one of the address's connections.
const char* admissionRefusal(Server& s, uint32_t address, uint64_t now);
// Logs a refusal: the first of an address in full ("refused PEER: REASON");
// the ones after it within REFUSAL_REPORT_MS are counted and logged as one
// line when that time is over, and so on while they go on.
void logRefusal(Server& s, uint32_t address, const std::string& peerText, const char* reason, uint64_t now);
// Writes the refusal counts that are due and forgets addresses that have
// their whole burst back and nothing to report. Cheap when nothing is due.
void reviewAddresses(Server& s, uint64_t now);
// Writes every refusal count still open, due or not (the process ends).
void reportRefusalsNow(Server& s);
// Milliseconds until reviewAddresses has something to do (at most 1000, or
// -1 when no address is remembered).
int64_t addressReviewWait(const Server& s, uint64_t now);
