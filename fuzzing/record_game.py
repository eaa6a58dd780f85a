#!/usr/bin/env python3
"""Records a real network game between two kobalbot players on a real
kobalserv: every chunk of bytes each connection carried, both ways, with its
time. The fuzz seed writer (fuzzing/recorded_seeds.py) cuts its seeds from
such a recording.

    fuzzing/record_game.py BUILD_DIR OUTPUT [--rounds N]

BUILD_DIR holds kobalserv and kobalbot (build/test, for example). The server
listens on a free loopback port; between it and the players sits a relay that
writes down what passes. The players are:

  the host   this script, first to join: it starts every game and leaves it
             at once (BoardCleared, then Lost), so that the bots play each
             other; between and during games it chats, changes the level and
             the mode, pauses and resumes, and at the end asks the server to
             remove Ada
  "Ada"      kobalbot, strength 2
  "Bo"       kobalbot, strength 3

A round ends with the server's Won. The bots play with fixed seeds, but the
timing of a real network decides who attacks whom when, so two recordings
differ. Output: one line per chunk, "MILLISECONDS CONNECTION DIRECTION HEX",
where CONNECTION counts the connections in order of arrival from 0 (0 the
host, 1 Ada, 2 Bo) and DIRECTION is "c" (client to server) or "s"; gzipped
when OUTPUT ends in ".gz".
"""
import argparse
import gzip
import os
import selectors
import socket
import subprocess
import sys
import threading
import time

# The protocol's opcodes and frames, read from wire/wire.h (the same folder as this script).
from wire import (BOARD_CLEARED, CHAT, KILL_REQUEST, LEVEL, LOST, MODE, NEW_GAME, NICK, PAUSE, PLAYER_LEFT,
                  RESUME, VERSION, VERSION_BYTES, WON, YOU_ARE, frame, next_frame)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Relay(threading.Thread):
    """Accepts players on one port, connects each to the server, passes the
    bytes on both ways and writes every chunk down."""

    def __init__(self, listen_port, server_port):
        super().__init__(daemon=True)
        self.listener = socket.create_server(("127.0.0.1", listen_port))
        self.server_port = server_port
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.listener, selectors.EVENT_READ, None)
        self.chunks = []  # (ms, connection, direction, bytes)
        self.connections = 0
        self.started = time.monotonic()
        self.lock = threading.Lock()
        self.stopping = False

    def record(self, connection, direction, data):
        with self.lock:
            ms = int((time.monotonic() - self.started) * 1000)
            self.chunks.append((ms, connection, direction, data))

    def run(self):
        while not self.stopping:
            for key, _ in self.selector.select(timeout=0.1):
                if key.data is None:
                    player, _ = self.listener.accept()
                    upstream = socket.create_connection(("127.0.0.1", self.server_port))
                    for s in (player, upstream):
                        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                    number = self.connections
                    self.connections += 1
                    self.selector.register(player, selectors.EVENT_READ, (number, "c", upstream))
                    self.selector.register(upstream, selectors.EVENT_READ, (number, "s", player))
                    continue
                number, direction, other = key.data
                try:
                    data = key.fileobj.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    for s in (key.fileobj, other):
                        try:
                            self.selector.unregister(s)
                        except (KeyError, ValueError):
                            pass
                        s.close()
                    continue
                self.record(number, direction, data)
                try:
                    other.sendall(data)
                except OSError:
                    pass


class Host:
    """Player 1: a minimal client that reads the server's frames."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""
        self.send(frame(NICK, "Gastgeber".encode("cp1252")) + frame(VERSION, VERSION_BYTES))

    def send(self, data):
        self.sock.sendall(data)

    def wait_for(self, wanted, seconds):
        """Reads frames until one satisfies wanted(sender, opcode, payload)."""
        deadline = time.monotonic() + seconds
        while True:
            while True:
                complete, self.buffer = next_frame(self.buffer)
                if complete is None:
                    break
                message = complete[4:]
                if len(message) >= 2:
                    sender, opcode, payload = message[0], message[1], message[2:]
                    if opcode == NEW_GAME:
                        # Every client answers a new game with BoardCleared; the
                        # host then gives up at once.
                        self.send(frame(BOARD_CLEARED) + frame(LOST))
                    if wanted(sender, opcode, payload):
                        return sender, opcode, payload
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("the game did not reach the expected message")
            self.sock.settimeout(left)
            data = self.sock.recv(65536)
            if not data:
                raise ConnectionError("the server closed the host's connection")
            self.buffer += data

    def idle(self, seconds):
        try:
            self.wait_for(lambda *_: False, seconds)
        except TimeoutError:
            pass


def main():
    parser = argparse.ArgumentParser(description="records a two-bot game")
    parser.add_argument("build")
    parser.add_argument("output")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    server_port, relay_port = free_port(), free_port()
    devnull = subprocess.DEVNULL
    server = subprocess.Popen([os.path.join(args.build, "kobalserv"), "-once", "--port", str(server_port),
                               "--bind", "127.0.0.1", "--speed-step", "2"], stdout=devnull,
                              env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", server_port)).close()
            break
        except OSError:
            time.sleep(0.05)
    relay = Relay(relay_port, server_port)
    relay.start()

    host = Host(relay_port)
    host.wait_for(lambda s, op, p: op == YOU_ARE, 5)
    bots = []
    numbers = {}
    # The recording is about the wire, not about leaks: a sanitizer build's
    # leak report at the bots' exit is not wanted here.
    environment = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    for nick, seed, strength in (("Ada", 11, 2), ("Bo", 12, 3)):
        bots.append(subprocess.Popen([os.path.join(args.build, "kobalbot"), "127.0.0.1", "--port", str(relay_port),
                                      "--nick", nick, "--seed", str(seed), "--strength", str(strength),
                                      "--pps", "6"], stdout=devnull, env=environment))
        numbers[nick] = host.wait_for(lambda s, op, p, nick=nick: op == NICK and p == nick.encode(), 10)[0]

    try:
        for round_number in range(args.rounds):
            if round_number == 1:
                host.send(frame(LEVEL, b"\x08"))
            if round_number == 2:
                host.send(frame(MODE, b"\x02"))  # speed mode: the level rises as the game goes on
            host.send(frame(NEW_GAME))
            host.idle(2.0)
            if round_number == 0:
                host.send(frame(PAUSE))
                host.idle(0.5)
                host.send(frame(RESUME))
            host.wait_for(lambda s, op, p: op == WON, 120)
            host.send(frame(CHAT, "gut gespielt, Ä".encode("cp1252")))
            host.idle(0.5)
        ada = numbers["Ada"]
        host.send(frame(MODE, b"\x00") + frame(KILL_REQUEST, bytes([ada])))
        host.wait_for(lambda s, op, p: op == PLAYER_LEFT and s == ada, 10)
    finally:
        host.sock.close()
        for bot in bots:
            try:
                bot.wait(timeout=10)
            except subprocess.TimeoutExpired:
                bot.kill()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
        time.sleep(0.2)
        relay.stopping = True
        relay.join()

    opener = gzip.open if args.output.endswith(".gz") else open
    with opener(args.output, "wt") as out:
        for ms, number, direction, data in relay.chunks:
            out.write(f"{ms} {number} {direction} {data.hex()}\n")
    sent = sum(len(d) for _, _, _, d in relay.chunks)
    print(f"record_game: {len(relay.chunks)} chunks, {sent} bytes, {args.rounds} rounds -> {args.output}")


if __name__ == "__main__":
    sys.exit(main())
