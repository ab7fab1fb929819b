#!/usr/bin/python3
"""Draws KAVRUN2's icons from their sources into the PNGs beside them, or checks that they match.

usage: make_icons.py [--check]

There are three icons: the program's (kavrun2) and, in mimetypes/, one for each of its two picture
types. The small sizes are pixel art drawn for each size: NAME-N.txt is a grid of N rows of N
colour numbers (hex digits 0-f of the EGA's sixteen colours, '.' for a transparent pixel). The
larger sizes are drawn from NAME.svg, whose rectangles, circles and polygons are filled with EGA
colours; each pixel takes the colour of the last shape that covers its centre, so the picture
stays in the sixteen colours without blending, as the program's own screen does, and a pixel that
no shape covers is transparent. favicon.ico holds the program's 16, 32 and 48 PNGs for the pages
that name no icon. Every PNG is 8-bit indexed with the EGA palette, read from src/ega/palette.h;
an icon with transparent pixels has a seventeenth, transparent, entry.

--check compares the pictures of the committed files with what the sources make, and fails naming
each file that differs. Pixels and palette are compared, not bytes, since another zlib may
compress the same picture differently. Python's standard library only.
"""

import argparse
import math
import pathlib
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

HERE = pathlib.Path(__file__).resolve().parent
PALETTE_HEADER = HERE.parent / "src" / "ega" / "palette.h"
# The program's icon in this folder, the picture types' icons (named as desktops look them up) in
# mimetypes/.
ICONS = ("kavrun2", "mimetypes/image-x-kavrun2-partial-picture",
         "mimetypes/image-x-kavrun2-full-screen-picture")
GRID_SIZES = (16, 22, 24, 32, 48, 64)
SVG_SIZES = (128, 256)
FAVICON_SIZES = (16, 32, 48)
SVG_NAMESPACE = "{http://www.w3.org/2000/svg}"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
TRANSPARENT = 16  # the colour number of a pixel that shows what lies beneath the icon


def read_palette():
    """The sixteen colours as (r, g, b), from the program's one table of them."""
    text = PALETTE_HEADER.read_text()
    table = re.search(r"kEgaPalette\s*=\s*\{([^}]*)\}", text)
    colours = re.findall(r"0x([0-9A-Fa-f]{6})", table.group(1)) if table else []
    if len(colours) != 16:
        sys.exit(f"make_icons.py: {PALETTE_HEADER} has no table of sixteen colours")
    return [tuple(bytes.fromhex(colour)) for colour in colours]


def read_grid(path, size):
    """The rows of colour numbers of a grid; blank lines and lines from '#' are comments."""
    rows = [line.strip() for line in path.read_text().splitlines()]
    rows = [line for line in rows if line and not line.startswith("#")]
    if len(rows) != size or any(len(row) != size for row in rows):
        sys.exit(f"make_icons.py: {path.name} is not {size} rows of {size} colour numbers")
    try:
        return [bytes(TRANSPARENT if digit == "." else int(digit, 16) for digit in row)
                for row in rows]
    except ValueError:
        sys.exit(f"make_icons.py: {path.name} holds a character that is no colour number 0-f")


def svg_shapes(path, palette):
    """The SVG's viewBox width and its shapes in painting order: (kind, values, colour number);
    a polygon's values are its corners, x and y by turns."""
    root = ElementTree.parse(path).getroot()
    _, _, width, height = (float(n) for n in root.get("viewBox").split())
    if width != height:
        sys.exit(f"make_icons.py: {path.name} is not square")
    numbers = {f"#{r:02x}{g:02x}{b:02x}": index for index, (r, g, b) in enumerate(palette)}
    shapes = []

    def collect(element, fill):
        kind = element.tag.removeprefix(SVG_NAMESPACE)
        fill = (element.get("fill") or fill).lower()
        if kind in ("svg", "g"):
            for child in element:
                collect(child, fill)
            return
        if kind == "title":
            return
        if fill not in numbers:
            sys.exit(f"make_icons.py: {path.name}: a {kind} filled with {fill!r}, no EGA colour")
        if kind == "rect":
            values = [float(element.get(name)) for name in ("x", "y", "width", "height")]
        elif kind == "circle":
            values = [float(element.get(name)) for name in ("cx", "cy", "r")]
        elif kind == "polygon":
            values = [float(n) for n in element.get("points").replace(",", " ").split()]
        else:
            sys.exit(f"make_icons.py: {path.name}: a {kind}, which only rect, circle and polygon "
                     "can be")
        shapes.append((kind, values, numbers[fill]))

    collect(root, "")
    return width, shapes


def draw_svg(width, shapes, size):
    """The rows of colour numbers of the SVG drawn at size x size."""
    rows = [bytearray([TRANSPARENT] * size) for _ in range(size)]
    scale = size / width
    for kind, values, colour in shapes:
        if kind == "rect":
            left, top, w, h = (value * scale for value in values)
            box = (left, top, left + w, top + h)
        elif kind == "polygon":
            corners = list(zip(values[0::2], values[1::2]))
            corners = [(x * scale, y * scale) for x, y in corners]
            box = (min(x for x, _ in corners), min(y for _, y in corners),
                   max(x for x, _ in corners), max(y for _, y in corners))
        else:
            cx, cy, r = (value * scale for value in values)
            box = (cx - r, cy - r, cx + r, cy + r)
        # The pixels whose centres may lie in the shape, then those whose centres do.
        xs = range(max(0, math.floor(box[0])), min(size, math.ceil(box[2]) + 1))
        for y in range(max(0, math.floor(box[1])), min(size, math.ceil(box[3]) + 1)):
            py = y + 0.5
            for x in xs:
                px = x + 0.5
                if kind == "rect":
                    inside = box[0] <= px < box[2] and box[1] <= py < box[3]
                elif kind == "polygon":
                    inside = inside_polygon(corners, px, py)
                else:
                    inside = (px - cx) ** 2 + (py - cy) ** 2 < r * r
                if inside:
                    rows[y][x] = colour
    return [bytes(row) for row in rows]


def inside_polygon(corners, px, py):
    """Whether a point lies inside the polygon, by the even-odd rule."""
    inside = False
    for (x0, y0), (x1, y1) in zip(corners, corners[1:] + corners[:1]):
        if (y0 > py) != (y1 > py) and px < x0 + (py - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
    return inside


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(rows, palette):
    """An 8-bit indexed PNG of the rows, with the sixteen colours as its palette, and a
    transparent one after them where a pixel is transparent."""
    raw = b"".join(b"\x00" + row for row in rows)
    clear = any(TRANSPARENT in row for row in rows)
    colours = palette + [(0, 0, 0)] if clear else palette
    opacity = chunk(b"tRNS", b"\xff" * len(palette) + b"\x00") if clear else b""
    return (PNG_SIGNATURE
            + chunk(b"IHDR", struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 3, 0, 0, 0))
            + chunk(b"PLTE", b"".join(bytes(colour) for colour in colours))
            + opacity
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(pngs):
    """A Windows icon file holding the PNGs as they are, as every browser reads it."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    entries, offset = b"", 6 + 16 * len(pngs)
    for size, data in pngs:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(data for _, data in pngs)


def png_picture(data):
    """What a PNG shows, for comparing: its header, its palette and its rows, unfiltered."""
    if data[:8] != PNG_SIGNATURE:
        return None
    parts, at = {}, 8
    while at + 8 <= len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        parts[kind] = parts.get(kind, b"") + data[at + 8:at + 8 + length]
        at += 12 + length
    header = parts.get(b"IHDR", b"")
    if len(header) != 13 or header[8:10] != b"\x08\x03" or header[12] != 0:
        return None
    (width,) = struct.unpack(">I", header[:4])
    raw = zlib.decompress(parts.get(b"IDAT", b""))
    rows, previous = [], bytearray(width)
    for at in range(0, len(raw), width + 1):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + width])
        for x in range(width):
            left = line[x - 1] if x else 0
            up, corner = previous[x], previous[x - 1] if x else 0
            estimate = left + up - corner
            paeth = min((abs(estimate - left), 0, left), (abs(estimate - up), 1, up),
                        (abs(estimate - corner), 2, corner))[2]
            line[x] = (line[x] + (0, left, up, (left + up) // 2, paeth)[kind]) & 0xFF
        rows.append(bytes(line))
        previous = line
    return header, parts.get(b"PLTE"), parts.get(b"tRNS"), rows


def ico_pictures(data):
    """The pictures of the PNGs in an icon file, in order."""
    if len(data) < 6:
        return None
    (count,) = struct.unpack("<H", data[4:6])
    pictures = []
    for n in range(count):
        size, offset = struct.unpack("<II", data[6 + 16 * n + 8:6 + 16 * n + 16])
        pictures.append(png_picture(data[offset:offset + size]))
    return pictures


def outputs(palette):
    """Every file the sources make: name, bytes, and the source it is drawn from."""
    files = []
    for icon in ICONS:
        made = {}
        for size in GRID_SIZES:
            made[size] = (png(read_grid(HERE / f"{icon}-{size}.txt", size), palette),
                          f"{icon}-{size}.txt")
        width, shapes = svg_shapes(HERE / f"{icon}.svg", palette)
        for size in SVG_SIZES:
            made[size] = (png(draw_svg(width, shapes, size), palette), f"{icon}.svg")
        files += [(f"{icon}-{size}.png", data, source) for size, (data, source) in made.items()]
        if icon == "kavrun2":
            files.append(("favicon.ico", ico([(size, made[size][0]) for size in FAVICON_SIZES]),
                          "the 16, 32 and 48 PNGs"))
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare the committed files with the sources instead of writing")
    args = parser.parse_args()

    palette = read_palette()
    differing = []
    for name, data, source in outputs(palette):
        path = HERE / name
        if not args.check:
            path.write_bytes(data)
            continue
        picture = ico_pictures if name.endswith(".ico") else png_picture
        if not path.exists() or picture(path.read_bytes()) != picture(data):
            differing.append(f"icons/{name} is not what make_icons.py draws from {source}")
    if differing:
        print("\n".join(differing), file=sys.stderr)
        sys.exit("make_icons.py: run it without --check and commit what it writes")


if __name__ == "__main__":
    main()
