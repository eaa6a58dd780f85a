/*
 * Maps an opcode to its log name by expanding the PLUMO_MESSAGES list into switch cases.
 */
#include "wire/wire.h"

const char* messageName(int opcode) {
    switch (opcode) {
#define PLUMO_MESSAGE_NAME(name, number, text) \
    case name: return text;
        PLUMO_MESSAGES(PLUMO_MESSAGE_NAME)
#undef PLUMO_MESSAGE_NAME
    default: return "unknown";
    }
}
