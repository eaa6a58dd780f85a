#!/usr/bin/env python3
"""Reads a binary PPM (P6, 8 bits) of a plumo window on standard input and
prints one line per board image in it, left to right:

    LEFT COLOURED LOW FLAT

LEFT: x of the board's black frame. COLOURED: interior pixels that are not
grey, white or black, i.e. cells of a shape (the grey cells of a fade-out are
not coloured). LOW: those of the bottom four rows, where dropped pieces land.
FLAT: 1 when the whole interior is the empty board's grey inside an unbroken
black frame, else 0.

A board is found by its frame: a column black from y 6 to y 327 with another
such column 161 pixels to its right. Exits 1 with a line on standard error
when the input is no such picture.
"""
import sys

BOARD_TOP = 6
BOARD_WIDTH = 162
BOARD_HEIGHT = 322
CELL = 16
BOARD_GREY = (178, 178, 178)
BLACK = (0, 0, 0)


def read_ppm(data):
    """Width, height and the RGB bytes of a P6 picture with maxval 255."""
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position) + 1
            continue
        start = position
        while not data[position:position + 1].isspace():
            position += 1
        fields.append(data[start:position])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[position + 1:position + 1 + 3 * width * height]
    if len(pixels) != 3 * width * height:
        raise ValueError("the picture is cut short")
    return width, height, pixels


def main():
    try:
        width, height, pixels = read_ppm(sys.stdin.buffer.read())
    except (ValueError, IndexError) as error:
        sys.exit("boards.py: %s" % error)
    if height < BOARD_TOP + BOARD_HEIGHT:
        sys.exit("boards.py: the picture is too low for a board")

    def pixel(x, y):
        offset = 3 * (y * width + x)
        return tuple(pixels[offset:offset + 3])

    def black_column(x):
        return all(pixel(x, y) == BLACK for y in range(BOARD_TOP, BOARD_TOP + BOARD_HEIGHT))

    frames = {x for x in range(width) if black_column(x)}
    bottom = BOARD_TOP + BOARD_HEIGHT - 1
    for left in sorted(x for x in frames if x + BOARD_WIDTH - 1 in frames):
        coloured = low = 0
        flat = all(pixel(x, y) == BLACK for x in range(left, left + BOARD_WIDTH) for y in (BOARD_TOP, bottom))
        for y in range(BOARD_TOP + 1, bottom):
            for x in range(left + 1, left + BOARD_WIDTH - 1):
                r, g, b = pixel(x, y)
                flat = flat and (r, g, b) == BOARD_GREY
                if not r == g == b:
                    coloured += 1
                    if y > bottom - 1 - 4 * CELL:
                        low += 1
        print(left, coloured, low, int(flat))


if __name__ == "__main__":
    main()
