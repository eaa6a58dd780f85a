"""The game protocol for the Python tools, read from the C++ header that
defines it (wire/wire.h), so that the tools and the programs cannot disagree:

  - one constant per message, named after its enum without "MSG_"
    (NICK = 1, CELL_CHANGES = 4, ...), from the PLUMO_MESSAGES list;
  - VERSION_BYTES, the Version payload (PROTOCOL_MAJOR, _MINOR, _PATCH);
  - frame() to write a frame as a client does, frames() to cut a byte stream
    into frames the way the client reads them (the fourth header byte alone
    is the length).
"""
import os
import re

HEADER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "wire", "wire.h")


def _read_header(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    messages = {name: int(number) for name, number in re.findall(r"MESSAGE\(MSG_(\w+), (\d+), \"\w+\"\)", text)}
    if not messages:
        raise RuntimeError(f"no MESSAGE(...) list in {path}")
    version = []
    for part in ("MAJOR", "MINOR", "PATCH"):
        found = re.search(rf"PROTOCOL_{part} = (\d+);", text)
        if not found:
            raise RuntimeError(f"no PROTOCOL_{part} in {path}")
        version.append(int(found.group(1)))
    return messages, bytes(version)


MESSAGES, VERSION_BYTES = _read_header(HEADER)
globals().update(MESSAGES)


def frame(opcode, payload=b""):
    """One frame as a client sends it: header 0, 0, 0, length; sender 0."""
    return bytes([0, 0, 0, 2 + len(payload), 0, opcode]) + bytes(payload)


def next_frame(data):
    """The first frame of data, header included, and the rest; None and data
    when that frame has not all arrived."""
    if len(data) < 4 or len(data) < 4 + data[3]:
        return None, data
    return data[:4 + data[3]], data[4 + data[3]:]


def frames(data):
    """The complete frames of data and the rest."""
    out = []
    while True:
        first, data = next_frame(data)
        if first is None:
            return out, data
        out.append(first)
