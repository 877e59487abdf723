#!/usr/bin/env python3
"""Draws the toolbar's image strip: four 20 x 20 pictures on light grey in button order (a tick
box before a globe, an empty box before a globe, a globe crossed by a zigzag, binoculars) and
below each its greyed, embossed copy. Writes an 80 x 40, 16-colour PNG with the standard
library only.

    python3 resources/make_toolbar_strip.py resources/toolbar_strip.png
"""
import struct
import sys
import zlib

PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, GREEN, NAVY, SILVER, GREY, LIME, BLUE, WHITE = 0, 2, 4, 7, 8, 10, 12, 15
CELL = 20
WIDTH, HEIGHT = 4 * CELL, 2 * CELL


class Cell:
    def __init__(self):
        self.px = [[SILVER] * CELL for _ in range(CELL)]

    def put(self, x, y, c):
        if 0 <= x < CELL and 0 <= y < CELL:
            self.px[y][x] = c

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.put(x0, y0, c)
            if (x0, y0) == (x1, y1):
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def rect(self, x0, y0, x1, y1, fill, edge):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                on_edge = x in (x0, x1) or y in (y0, y1)
                if on_edge and edge is not None:
                    self.put(x, y, edge)
                elif not on_edge and fill is not None:
                    self.put(x, y, fill)

    def disc(self, cx, cy, r, fill, edge):
        for y in range(CELL):
            for x in range(CELL):
                d = (x - cx) ** 2 + (y - cy) ** 2
                if d <= r * r + r:
                    on_edge = d > (r - 1) * (r - 1) + (r - 1)
                    if on_edge and edge is not None:
                        self.put(x, y, edge)
                    elif not on_edge and fill is not None:
                        self.put(x, y, fill)


def globe(cell, cx, cy, r):
    cell.disc(cx, cy, r, BLUE, NAVY)
    # Land masses and a meridian, so it reads as a globe and not a ball.
    for x, y in [(-3, -3), (-2, -3), (-3, -2), (-2, -2), (-1, -2), (-4, -1), (-3, -1), (-2, -1),
                 (-3, 0), (-2, 0), (-2, 1), (2, -4), (3, -3), (2, -3), (3, -2), (4, -2),
                 (1, 2), (2, 2), (3, 2), (2, 3), (3, 3), (2, 4), (1, 3)]:
        if (x * x + y * y) < (r - 1) * (r - 1):
            cell.put(cx + x, cy + y, LIME)
    for dy in range(-r + 1, r):
        if cell.px[cy + dy][cx] == BLUE:
            cell.put(cx, cy + dy, NAVY)
    for dx in range(-r + 1, r):
        if cell.px[cy][cx + dx] == BLUE:
            cell.put(cx + dx, cy, NAVY)


def tick_box(ticked):
    c = Cell()
    globe(c, 12, 8, 7)
    c.rect(1, 9, 10, 18, WHITE, BLACK)
    if ticked:
        for x0, y0, x1, y1 in [(3, 13, 5, 15), (3, 14, 5, 16), (5, 15, 8, 11), (5, 16, 8, 12)]:
            c.line(x0, y0, x1, y1, BLACK)
    return c


def zigzag_globe():
    c = Cell()
    globe(c, 10, 10, 8)
    points = [(0, 9), (4, 14), (8, 6), (12, 14), (16, 6), (19, 10)]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        c.line(x0, y0, x1, y1, WHITE)
        c.line(x0 + 1, y0, x1 + 1, y1, WHITE)
    return c


def binoculars():
    c = Cell()
    for left in (2, 11):
        c.rect(left + 1, 2, left + 5, 8, None, BLACK)   # eyepiece
        c.rect(left, 7, left + 6, 11, None, BLACK)      # barrel
        c.disc(left + 3, 14, 3, GREY, BLACK)            # objective lens
    c.rect(8, 5, 11, 9, None, BLACK)                    # bridge
    c.put(9, 7, BLACK)
    c.put(10, 7, BLACK)
    return c


def embossed(cell):
    """The greyed copy: every dark pixel in shadow grey, with a white echo one pixel down-right."""
    out = Cell()
    dark = [[sum(PALETTE[v]) < 3 * 160 and v != SILVER for v in row] for row in cell.px]
    for y in range(CELL):
        for x in range(CELL):
            if dark[y][x]:
                out.put(x + 1, y + 1, WHITE)
    for y in range(CELL):
        for x in range(CELL):
            if dark[y][x]:
                out.put(x, y, GREY)
    return out


def png(pixels):
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for i in range(0, WIDTH, 2):
            raw.append((row[i] << 4) | row[i + 1])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    plte = b"".join(bytes(c) for c in PALETTE)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 4, 3, 0, 0, 0))
            + chunk(b"PLTE", plte) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    cells = [tick_box(True), tick_box(False), zigzag_globe(), binoculars()]
    pixels = [[SILVER] * WIDTH for _ in range(HEIGHT)]
    for i, cell in enumerate(cells):
        for row, source in ((0, cell), (CELL, embossed(cell))):
            for y in range(CELL):
                for x in range(CELL):
                    pixels[row + y][i * CELL + x] = source.px[y][x]
    with open(sys.argv[1] if len(sys.argv) > 1 else "toolbar_strip.png", "wb") as f:
        f.write(png(pixels))


if __name__ == "__main__":
    main()
