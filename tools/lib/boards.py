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

With --cells N it prints instead the coloured cells of the N-th board (from
1, left to right), one "COLUMN ROW" line each, row 0 at the top: a cell is
coloured when the pixel at its centre is not grey, white or black.

With --buttons it prints instead the 13 push buttons left of the first
board, one "INDEX LEFT TOP RIGHT BOTTOM" line each (edges inclusive), worked
out from the line height W that the last button shows: it ends at y 327
and is W + 6 high, and every row above it starts 4 pixels higher.
"""
import sys

BOARD_TOP = 6
BOARD_WIDTH = 162
BOARD_HEIGHT = 322
CELL = 16
BOARD_GREY = (178, 178, 178)
BLACK = (0, 0, 0)
BUTTONS_BOTTOM = 327  # the last row the button stack draws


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


def print_buttons(pixel, lefts):
    """The button table for the layout the screen shows."""
    if not lefts:
        sys.exit("boards.py: no board, so no button column")
    right = lefts[0] - 6  # B: the column's right edge, inclusive
    # The last button's outline: from its bottom row (y 327) up to its top row.
    x = 8
    if pixel(x, BUTTONS_BOTTOM) != BLACK:
        sys.exit("boards.py: no button ends at y 327")
    top = BUTTONS_BOTTOM - 1
    while top > 0 and pixel(x, top) != BLACK:
        top -= 1
    w = 322 - top
    rows = [(262 - 7 * w, 268 - 6 * w), (272 - 6 * w, 278 - 5 * w), (282 - 5 * w, 288 - 4 * w),
            (292 - 4 * w, 298 - 3 * w), (302 - 3 * w, 308 - 2 * w), (312 - 2 * w, 318 - w), (322 - w, 328)]
    first_right = (right - 14) // 3 + 6
    middle_left = first_right + 4
    middle_right = middle_left + (right - 18) // 3
    digits = [(6, first_right), (middle_left, middle_right), (middle_right + 4, right)]
    buttons = [(6, right) + rows[0], (6, right) + rows[1]]
    for row in rows[2:5]:
        buttons += [columns + row for columns in digits]
    buttons += [(6, right) + rows[5], (6, right) + rows[6]]
    for index, (left, right_edge, top_edge, bottom_edge) in enumerate(buttons):
        if pixel(left, top_edge) != BLACK or pixel(right_edge - 1, bottom_edge - 1) != BLACK:
            sys.exit("boards.py: button %d is not where the layout puts it" % index)
        print(index, left, top_edge, right_edge, bottom_edge)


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
    lefts = sorted(x for x in frames if x + BOARD_WIDTH - 1 in frames)
    if len(sys.argv) == 3 and sys.argv[1] == "--cells":
        index = int(sys.argv[2]) - 1
        if not 0 <= index < len(lefts):
            sys.exit("boards.py: no board %d" % (index + 1))
        for column in range(10):
            for row in range(20):
                r, g, b = pixel(lefts[index] + 1 + CELL * column + CELL // 2, BOARD_TOP + 1 + CELL * row + CELL // 2)
                if not r == g == b:
                    print(column, row)
        return
    if len(sys.argv) == 2 and sys.argv[1] == "--buttons":
        print_buttons(pixel, lefts)
        return
    for left in lefts:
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
