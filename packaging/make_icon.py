#!/usr/bin/env python3
"""Cuts the program's icon out of a KAVRUN2 screenshot.

usage: make_icon.py SCREENSHOT.png ICON.png [--left X] [--top Y] [--size N]

Takes the square of N x N shown pixels whose top left corner is at (X, Y) on the screen: N pixels
across and N * 35 / 48 rows down, since the EGA screen's rows were that much taller than its
pixels were wide; the rows are stretched back so that the icon looks as the screen did. The icon
is an 8-bit indexed PNG with the screenshot's palette. Python's standard library only.
"""

import argparse
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def read_chunks(data):
    if data[:8] != PNG_SIGNATURE:
        raise ValueError("not a PNG file")
    at = 8
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_indexed(path):
    """The rows of colour numbers and the palette of an 8-bit indexed, non-interlaced PNG."""
    with open(path, "rb") as file:
        data = file.read()
    header, palette, compressed = None, None, b""
    for kind, body in read_chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            compressed += body
    if header is None or palette is None:
        raise ValueError("no header or no palette")
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type != 3 or interlace != 0:
        raise ValueError("not an 8-bit indexed PNG without interlacing")
    raw = zlib.decompress(compressed)
    rows, previous, at = [], bytearray(width), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + width])
        at += 1 + width
        for x in range(width):
            left = line[x - 1] if x > 0 else 0
            up = previous[x]
            corner = previous[x - 1] if x > 0 else 0
            line[x] = (line[x] + (0, left, up, (left + up) // 2, paeth(left, up, corner))[kind]) & 0xFF
        rows.append(line)
        previous = line
    return rows, palette


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_indexed(path, rows, palette):
    width, height = len(rows[0]), len(rows)
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    data = (PNG_SIGNATURE
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", palette)
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))
    with open(path, "wb") as file:
        file.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("screenshot")
    parser.add_argument("icon")
    parser.add_argument("--left", type=int, default=256)
    parser.add_argument("--top", type=int, default=128)
    parser.add_argument("--size", type=int, default=128)
    args = parser.parse_args()

    rows, palette = read_indexed(args.screenshot)
    shown_rows = round(args.size * 35 / 48)
    if (args.left < 0 or args.top < 0 or args.left + args.size > len(rows[0])
            or args.top + shown_rows > len(rows)):
        sys.exit("make_icon.py: the square lies outside the screenshot")
    icon = [rows[args.top + y * shown_rows // args.size][args.left:args.left + args.size]
            for y in range(args.size)]
    write_indexed(args.icon, icon, palette)


if __name__ == "__main__":
    main()
