#!/usr/bin/env python3
"""Draws the application icon (a plum disc with a white note) at each size the window uses.

Run it again after changing the drawing; it writes src/res/icons/xqplayer-<size>.png.
"""
import math
import os
import struct
import zlib

SIZES = [16, 24, 32, 48, 64, 72, 96, 128]
PLUM = (0x8e, 0x45, 0x85)
LEAF = (0x5a, 0x9e, 0x4b)
WHITE = (0xff, 0xff, 0xff)
SS = 4  # samples per pixel side


def inside_note(x, y):
    # Unit square coordinates: head ellipse, stem, flag.
    hx, hy = 0.42, 0.68
    dx, dy = (x - hx) / 0.13, (y - hy) / 0.095
    c, s = math.cos(-0.45), math.sin(-0.45)
    rx, ry = dx * c - dy * s, dx * s + dy * c
    if rx * rx + ry * ry <= 1.0:
        return True
    if 0.505 <= x <= 0.56 and 0.25 <= y <= 0.66:
        return True
    if 0.53 <= x <= 0.70 and 0.25 <= y <= 0.36 and (y - 0.25) < (0.70 - x) * 0.9 + 0.03:
        return True
    return False


def colour_at(x, y):
    cx, cy, r = 0.5, 0.53, 0.43
    if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
        return WHITE if inside_note(x, y) else PLUM
    # a small leaf at the top right
    lx, ly = (x - 0.66) / 0.14, (y - 0.12) / 0.06
    c, s = math.cos(0.5), math.sin(0.5)
    rx, ry = lx * c - ly * s, lx * s + ly * c
    if rx * rx + ry * ry <= 1.0:
        return LEAF
    return None


def render(size):
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    col = colour_at((px + (sx + 0.5) / SS) / size, (py + (sy + 0.5) / SS) / size)
                    if col:
                        acc[0] += col[0]
                        acc[1] += col[1]
                        acc[2] += col[2]
                        acc[3] += 255
            n = SS * SS
            a = acc[3] // n
            if a:
                row += bytes([acc[0] * 255 // acc[3], acc[1] * 255 // acc[3], acc[2] * 255 // acc[3], a])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "res", "icons")
    for size in SIZES:
        with open(os.path.join(out_dir, f"xqplayer-{size}.png"), "wb") as f:
            f.write(render(size))


if __name__ == "__main__":
    main()
