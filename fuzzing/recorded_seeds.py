#!/usr/bin/env python3
"""Cuts fuzz seeds from a recorded network game (fuzzing/record_game.py):
real traffic in the script formats of the fuzz targets.

    fuzzing/recorded_seeds.py [RECORDING [CORPORA]]
        (default fuzzing/recordings/two_bots.log.gz into fuzzing/corpus)

Writes, replacing earlier seeds of the same names ("recorded-*"):
  CORPORA/client_messages/  what the server sent to each bot during the
      games, from that bot's seat: the target's fixed start (it is player 3;
      players 2, 4 and 5 are announced; player 2 starts a game) stands in for
      the recording's own greeting, so the bot that is not player 3 sees its
      player number swapped with 3. The bytes arrive in the recorded chunks,
      the clock moves on as recorded, and a movement key, a paint and now
      and then a click on an opponent come in between.
  CORPORA/server_input/  what the three clients sent: each seed is the
      three handshakes and a game start, then a stretch of the recorded game,
      every connection reading its queue now and then as a client does.
Each seed stays under 4 KiB, the length the fuzzer mutates.
"""
import glob
import gzip
import os
import sys

# The server target's script steps, and the protocol's opcodes and frames
# read from wire/wire.h (the same folder as this script).
from server_input_seeds import deliver, tick
from wire import BOARD_CLEARED, NEW_GAME, NICK, VERSION, YOU_ARE, frame, frames

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEED_LIMIT = 4000
ME = 3  # the client target's own player number


def load(path):
    with gzip.open(path, "rt") if path.endswith(".gz") else open(path) as lines:
        for line in lines:
            ms, connection, direction, data = line.split()
            yield int(ms), int(connection), direction, bytes.fromhex(data)


def write(folder, name, seeds):
    os.makedirs(folder, exist_ok=True)
    for old in glob.glob(os.path.join(folder, name + "-*")):
        os.remove(old)
    for i, seed in enumerate(seeds):
        with open(os.path.join(folder, f"{name}-{i:02d}"), "wb") as out:
            out.write(seed)
    print(f"recorded_seeds: {len(seeds)} seeds in {folder}")


# --- client_messages --------------------------------------------------------------------

MOVEMENT_KEYS = [0xA0, 0xA1, 0xA2, 0xA3]  # left, right, turn, down (KEYS of the target)


def clock(ms):
    """Steps that move the target's clock on by about ms (50 ms units)."""
    out = b""
    units = ms // 50
    while units > 0:
        step = min(units, 32)
        out += bytes([0xC0 | (step - 1)])
        units -= step
    return out


def client_seeds(chunks, connection, number):
    """The server's bytes to one bot, as the client target's steps."""
    swap = {number: ME, ME: number}
    stream, seen_start, last_ms = b"", False, None
    pieces = []  # (ms, bytes) after the game's start, senders swapped
    for ms, c, direction, data in chunks:
        if c != connection or direction != "s":
            continue
        complete, stream = frames(stream + data)
        kept = b""
        for received in complete:
            if not seen_start:
                seen_start = received[5] == NEW_GAME
                continue
            kept += received[:4] + bytes([swap.get(received[4], received[4])]) + received[5:]
        if kept:
            pieces.append((ms, kept))
    seeds, seed, count = [], b"", 0
    for ms, data in pieces:
        steps = b""
        if last_ms is not None:
            steps += clock(ms - last_ms)
        last_ms = ms
        steps += deliver(0, data)  # the client target reads only the size class
        count += 1
        steps += bytes([MOVEMENT_KEYS[count % len(MOVEMENT_KEYS)]])
        if count % 8 == 0:
            steps += b"\xe0"  # paint
        if count % 97 == 0:
            steps += bytes([0xF0, 100 + count % 60, 60])  # a click among the opponents' boards
        if len(seed) + len(steps) > SEED_LIMIT:
            seeds.append(seed)
            seed = b""
        seed += steps
    if seed:
        seeds.append(seed)
    return seeds


# --- server_input -------------------------------------------------------------------------

def server_seeds(chunks):
    hellos = {}    # connection: its handshake bytes
    streams = {}   # connection: bytes not yet framed
    game = []      # (ms, connection, frames) after the first game's start
    started = False
    for ms, c, direction, data in chunks:
        if direction != "c":
            continue
        complete, streams[c] = frames(streams.get(c, b"") + data)
        kept = b""
        for received in complete:
            if received[5] in (NICK, VERSION) and not started:
                hellos[c] = hellos.get(c, b"") + received
                continue
            if received[5] == NEW_GAME:
                started = True
            if started:
                kept += received
        if kept:
            game.append((ms, c, kept))
    connections = sorted(hellos)
    opening = b"".join(deliver(c, hellos[c]) for c in connections)
    opening += deliver(connections[0], frame(NEW_GAME))
    opening += b"".join(deliver(c, frame(BOARD_CLEARED)) for c in connections)
    seeds, seed, last_ms, count = [], opening, None, 0
    for ms, c, data in game:
        steps = b""
        if last_ms is not None:
            steps += tick((ms - last_ms) // 250)
        last_ms = ms
        steps += deliver(c, data)
        count += 1
        if count % 6 == 0:
            steps += b"".join(bytes([0xC0 | r]) for r in connections)  # everyone reads
        if len(seed) + len(steps) > SEED_LIMIT:
            seeds.append(seed)
            seed = opening
        seed += steps
    if len(seed) > len(opening):
        seeds.append(seed)
    return seeds


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "fuzzing/recordings/two_bots.log.gz")
    corpora = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "fuzzing/corpus")
    chunks = list(load(path))
    # Player numbers as the server gave them: each bot's YouAre.
    numbers = {}
    for ms, c, direction, data in chunks:
        if direction == "s" and c not in numbers:
            for received in frames(data)[0]:
                if received[5] == YOU_ARE:
                    numbers[c] = received[4]
    client = []
    for connection in (1, 2):
        client += client_seeds(chunks, connection, numbers[connection])
    write(os.path.join(corpora, "client_messages"), "recorded", client)
    write(os.path.join(corpora, "server_input"), "recorded", server_seeds(chunks))


if __name__ == "__main__":
    main()
