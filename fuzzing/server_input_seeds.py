#!/usr/bin/env python3
"""Writes the seed corpus of the server_input fuzz target: the conversations
clients hold with kobalserv (joining, a game with moves, clears, attacks and
a loss, requests, removals, chat, speed mode, silent and malformed peers),
in the target's script format (see fuzzing/server_input.cpp).

    fuzzing/server_input_seeds.py [FOLDER]    (default fuzzing/corpus/server_input)
"""
import os
import sys

# The protocol's opcodes and frames, read from wire/wire.h (the same folder as this script).
from wire import (BOARD_CLEARED, CELL_CHANGES, CHAT, KILL_REQUEST, LEVEL, LINES, LOST, MODE, NEW_GAME, NICK,
                  PAUSE, RESET_SCORES, RESUME, ROW_ADDED, ROWS_CLEARED, VERSION, VERSION_BYTES, frame)

LENGTHS = [1, 4, 16, 64, 255]


def deliver(connection, data):
    """Steps that hand data to a connection, in the largest pieces that fit."""
    out = b""
    while data:
        size_class = max(i for i, n in enumerate(LENGTHS) if n <= len(data))
        piece, data = data[: LENGTHS[size_class]], data[LENGTHS[size_class]:]
        out += bytes([size_class << 5 | connection]) + piece
    return out


def close(connection):
    return bytes([0xA0 | connection])


def read(connection):
    return bytes([0xC0 | connection])


def tick(quarters):
    """The clock moves on by quarters * 250 ms."""
    out = b""
    while quarters > 0:
        step = min(quarters, 32)
        out += bytes([0xDF + step])
        quarters -= step
    return out


def hello(connection, nick):
    return deliver(connection, frame(NICK, nick.encode("cp1252")) + frame(VERSION, VERSION_BYTES))


def start_game(players, requester=0):
    script = deliver(players[requester], frame(NEW_GAME))
    for p in players:
        script += deliver(p, frame(BOARD_CLEARED))
    return script


def moves(connection, count, row=0):
    script = b""
    for i in range(count):
        column = i % 10
        script += deliver(connection, frame(CELL_CHANGES, bytes([column, row, 0, column, row + 1, 3])))
    return script


def readers(connections):
    return b"".join(read(c) for c in connections)


SEEDS = {
    "two_players_game": hello(0, "Anna") + hello(20, "Bo") + start_game([0, 20])
    + moves(0, 12) + moves(20, 12, 5) + readers([0, 20])
    + deliver(0, frame(ROWS_CLEARED, bytes([19, 18]))) + deliver(0, frame(LINES, bytes([2])))
    + deliver(20, frame(ROW_ADDED)) + deliver(20, frame(LOST)) + readers([0, 20]),
    "three_players_requests": hello(0, "Anna") + hello(1, "Bo") + hello(21, "Cem")
    + deliver(1, frame(LEVEL, bytes([7]))) + deliver(21, frame(MODE, bytes([1])))
    + deliver(0, frame(PAUSE)) + deliver(1, frame(PAUSE)) + deliver(21, frame(RESUME))
    + deliver(0, frame(RESUME)) + deliver(1, frame(RESET_SCORES))
    + deliver(21, frame(CHAT, b"hallo zusammen")) + start_game([0, 1, 21], 1)
    + deliver(1, frame(LINES, bytes([4]))) + readers([0, 1, 21]),
    "removals": hello(0, "Host") + hello(1, "Bot1") + hello(21, "Far") + hello(22, "Away")
    + deliver(1, frame(KILL_REQUEST, bytes([3]))) + deliver(21, frame(KILL_REQUEST, bytes([4])))
    + deliver(0, frame(KILL_REQUEST, bytes([3]))) + deliver(1, frame(KILL_REQUEST, bytes([1])))
    + readers([0, 1]),
    "speed_mode": hello(0, "Anna") + hello(20, "Bo") + deliver(0, frame(MODE, bytes([2])))
    + start_game([0, 20]) + tick(32) + tick(32) + tick(32) + tick(32) + moves(20, 4)
    + deliver(0, frame(PAUSE)) + tick(40) + deliver(0, frame(RESUME)) + tick(128) + readers([0, 20]),
    "new_game_crossing_a_loss": hello(0, "Anna") + hello(20, "Bo") + start_game([0, 20])
    + deliver(0, frame(NEW_GAME)) + deliver(20, frame(LOST)) + deliver(20, frame(LINES, bytes([3])))
    + deliver(20, frame(BOARD_CLEARED)) + deliver(0, frame(BOARD_CLEARED)) + moves(20, 3)
    + close(0) + readers([20]),
    "silent_and_late": b"".join(deliver(i, frame(LEVEL, bytes([5]))[:3]) for i in range(18))
    + hello(18, "Late") + tick(5) + hello(19, "Later") + tick(40) + readers(range(20)),
    "malformed": hello(0, "Anna") + hello(20, "Bo") + start_game([0, 20])
    + deliver(20, bytes([0, 0, 0, 0]) + bytes([0, 0, 0, 1, 0]) + frame(CELL_CHANGES)
              + frame(CELL_CHANGES, bytes([10, 0, 1])) + frame(CELL_CHANGES, bytes([0, 20, 1]))
              + frame(ROWS_CLEARED) + frame(ROWS_CLEARED, bytes([19, 20])) + frame(LEVEL, bytes([0]))
              + frame(MODE, bytes([4])) + frame(13) + frame(0xFF) + frame(NICK, b"X")  # 13, 255: no message
              + frame(CHAT, b"\x1b[2J") + frame(LINES) + frame(ROW_ADDED, b"\x01"))
    + moves(20, 2) + deliver(0, bytes([0, 0, 1, 0, 0, CHAT])) + readers([0, 20]),
    "queue_overflow": hello(0, "Anna") + hello(1, "Slow") + hello(20, "Bo") + start_game([0, 1, 20])
    + b"".join(deliver(0, frame(CELL_CHANGES, bytes([i % 10, i % 20, 1]) * 84)) for i in range(80))
    + readers([0, 20]) + close(20),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "server_input")
    os.makedirs(folder, exist_ok=True)
    for name, script in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(script)
    print(f"{len(SEEDS)} seeds in {folder}")


if __name__ == "__main__":
    main()
