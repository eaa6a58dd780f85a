#!/usr/bin/env python3
"""Compares the board images of two pictures, cell for cell, with the info
text under each board (nick, rows cleared, games won):

    compare_boards.py FIRST.ppm SECOND.ppm PAIR...

FIRST and SECOND are binary PPMs (P6, 8 bits), say a screenshot of a plumo
window and a frame kobalreplay rendered. Each PAIR is "I:J": the I-th board
of FIRST (from 1, left to right) must look exactly like the J-th board of
SECOND. A board is found by its frame: two columns 161 pixels apart that are
black for the board's whole height (322 rows) from the same top row, at any
height in the picture.

For each pair it compares the 200 cells (16 x 16 pixels each), the black
frame, and the strip of INFO rows under the board (default 48, fewer when a
picture ends sooner) where the info text stands. Prints one line per pair,
"I:J same" or "I:J differs: ..." naming the first cells that differ, and
exits 1 when a pair differs or a board is missing.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from boards import read_ppm  # noqa: E402  (beside this file)

BOARD_WIDTH = 162
BOARD_HEIGHT = 322
CELL = 16
BLACK = (0, 0, 0)
INFO_ROWS = 48


def read_picture(path):
    """Width, height and RGB bytes of the PPM at path (boards.py reads it)."""
    try:
        with open(path, "rb") as stream:
            return read_ppm(stream.read())
    except (OSError, ValueError, IndexError) as error:
        sys.exit("compare_boards.py: %s: %s" % (path, error))


class Picture:
    def __init__(self, path):
        self.path = path
        self.width, self.height, self.pixels = read_picture(path)
        self.boards = self.find_boards()

    def pixel(self, x, y):
        offset = 3 * (y * self.width + x)
        return tuple(self.pixels[offset:offset + 3])

    def row_bytes(self, x, y, count):
        offset = 3 * (y * self.width + x)
        return self.pixels[offset:offset + 3 * count]

    def black_run_tops(self, x):
        """Tops of the runs of at least BOARD_HEIGHT black pixels in column x."""
        tops = []
        run = 0
        for y in range(self.height):
            if self.pixel(x, y) == BLACK:
                run += 1
            else:
                if run >= BOARD_HEIGHT:
                    tops.append(y - run)
                run = 0
        if run >= BOARD_HEIGHT:
            tops.append(self.height - run)
        return tops

    def find_boards(self):
        """(left, top) of every board, left to right."""
        columns = {}
        for x in range(self.width):
            tops = self.black_run_tops(x)
            if tops:
                columns[x] = tops
        boards = []
        for x in sorted(columns):
            right = x + BOARD_WIDTH - 1
            for top in columns[x]:
                # A run may be longer than a board (a black line above): the
                # frame's top is where both columns' runs agree.
                for other in columns.get(right, []):
                    if other == top:
                        boards.append((x, top))
        return boards


def compare(first, i, second, j):
    if not 1 <= i <= len(first.boards):
        return "no board %d in %s (it shows %d)" % (i, first.path, len(first.boards))
    if not 1 <= j <= len(second.boards):
        return "no board %d in %s (it shows %d)" % (j, second.path, len(second.boards))
    (ax, ay), (bx, by) = first.boards[i - 1], second.boards[j - 1]
    cells = []
    for row in range(20):
        for column in range(10):
            x0, y0 = 1 + CELL * column, 1 + CELL * row
            same = all(first.row_bytes(ax + x0, ay + y0 + dy, CELL) == second.row_bytes(bx + x0, by + y0 + dy, CELL)
                       for dy in range(CELL))
            if not same:
                cells.append("%d,%d" % (column, row))
    problems = []
    if cells:
        problems.append("%d cells (column,row): %s" % (len(cells), " ".join(cells[:12])))
    frame_same = all(first.row_bytes(ax, ay + dy, BOARD_WIDTH) == second.row_bytes(bx, by + dy, BOARD_WIDTH)
                     for dy in (0, BOARD_HEIGHT - 1))
    if not frame_same:
        problems.append("the frame")
    info = min(INFO_ROWS, first.height - ay - BOARD_HEIGHT, second.height - by - BOARD_HEIGHT)
    if info <= 0:
        problems.append("no room for the info text under the board")
    else:
        rows = [dy for dy in range(BOARD_HEIGHT, BOARD_HEIGHT + info)
                if first.row_bytes(ax, ay + dy, BOARD_WIDTH) != second.row_bytes(bx, by + dy, BOARD_WIDTH)]
        if rows:
            problems.append("the info text (%d of its %d rows)" % (len(rows), info))
    return "; ".join(problems)


def main():
    if len(sys.argv) < 4:
        sys.exit("usage: compare_boards.py FIRST.ppm SECOND.ppm I:J...")
    first, second = Picture(sys.argv[1]), Picture(sys.argv[2])
    failed = False
    for pair in sys.argv[3:]:
        i, j = (int(part) for part in pair.split(":"))
        problem = compare(first, i, second, j)
        print("%s %s" % (pair, "same" if not problem else "differs: " + problem))
        failed = failed or bool(problem)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
