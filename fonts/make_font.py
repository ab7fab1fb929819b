#!/usr/bin/env python3
"""Writes src/ega/font.cpp: the 8 x 14 glyphs of the 256 code page 437 bytes.

The glyphs come from the Terminus Font 14-pixel console fonts (SIL Open Font License 1.1) as
packaged by Debian's console-setup-linux. For each byte the script takes the character the
display shows from the table in src/ega/cp437.cpp, then the first glyph for that character
found in the fonts, searched in a fixed order. Characters no font has are reported and drawn
with a stand-in (see FALLBACKS and fonts/README.md).

Usage: python3 fonts/make_font.py [--fonts DIR] [--output FILE]
"""

import argparse
import gzip
import pathlib
import re
import struct
import sys
import unicodedata

ROOT = pathlib.Path(__file__).resolve().parent.parent
CP437_SOURCE = ROOT / "src" / "ega" / "cp437.cpp"
DEFAULT_OUTPUT = ROOT / "src" / "ega" / "font.cpp"
DEFAULT_FONTS = pathlib.Path("/usr/share/consolefonts")

WIDTH = 8
HEIGHT = 14

# The 512-glyph sets first: the 256-glyph ones draw double lines, shades and triangles with
# stand-ins (═ as ─, ▲ as ↑), which would make different bytes look alike.
FONT_ORDER = [
    "FullGreek", "FullCyrSlav", "FullCyrAsia", "Uni2", "Uni3", "Uni1", "Vietnamese", "Lat15",
    "Lat2", "Lat38", "Lat7", "Greek", "CyrSlav", "CyrAsia", "CyrKoi", "Hebrew",
]

# Characters that none of the fonts draws, and the character whose glyph stands in for each.
FALLBACKS = {
    0x25BA: 0x25B6,  # BLACK RIGHT-POINTING POINTER: the black right-pointing triangle
    0x25C4: 0x25C0,  # BLACK LEFT-POINTING POINTER: the black left-pointing triangle
}

PSF1_MAGIC = b"\x36\x04"
PSF1_MODE512 = 0x01
PSF1_MODEHASTAB = 0x02
PSF1_MODESEQ = 0x04
PSF1_SEPARATOR = 0xFFFF
PSF1_STARTSEQ = 0xFFFE

PSF2_MAGIC = b"\x72\xb5\x4a\x86"
PSF2_HAS_UNICODE_TABLE = 0x01
PSF2_SEPARATOR = 0xFF
PSF2_STARTSEQ = 0xFE


class Font:
    """One console font: its glyph bitmaps and, for each character, the first glyph showing it."""

    def __init__(self, name, width, height, glyphs, unicode_map):
        self.name = name
        self.width = width
        self.height = height
        self.glyphs = glyphs  # one bytes object per glyph, rows from the top
        self.unicode_map = unicode_map  # code point -> glyph index


def read_psf1(name, data):
    mode, char_size = data[2], data[3]
    count = 512 if mode & PSF1_MODE512 else 256
    offset = 4
    glyphs = [data[offset + i * char_size: offset + (i + 1) * char_size] for i in range(count)]
    offset += count * char_size
    unicode_map = {}
    if mode & (PSF1_MODEHASTAB | PSF1_MODESEQ):
        index = 0
        in_sequence = False
        while index < count and offset + 2 <= len(data):
            (value,) = struct.unpack_from("<H", data, offset)
            offset += 2
            if value == PSF1_SEPARATOR:
                index += 1
                in_sequence = False
            elif value == PSF1_STARTSEQ:
                # Combining sequences follow; only single characters matter here.
                in_sequence = True
            elif not in_sequence:
                unicode_map.setdefault(value, index)
    return Font(name, 8, char_size, glyphs, unicode_map)


def read_psf2(name, data):
    (_, _, header_size, flags, count, char_size, height, width) = struct.unpack_from(
        "<4sIIIIIII", data, 0)
    offset = header_size
    glyphs = [data[offset + i * char_size: offset + (i + 1) * char_size] for i in range(count)]
    offset += count * char_size
    unicode_map = {}
    if flags & PSF2_HAS_UNICODE_TABLE:
        for index in range(count):
            end = data.index(PSF2_SEPARATOR, offset)
            entry = data[offset:end]
            offset = end + 1
            singles = entry.split(bytes([PSF2_STARTSEQ]))[0]
            for ch in singles.decode("utf-8"):
                unicode_map.setdefault(ord(ch), index)
    return Font(name, width, height, glyphs, unicode_map)


def read_font(path):
    data = gzip.decompress(path.read_bytes()) if path.suffix == ".gz" else path.read_bytes()
    name = path.name.split("-")[0]
    if data.startswith(PSF1_MAGIC):
        return read_psf1(name, data)
    if data.startswith(PSF2_MAGIC):
        return read_psf2(name, data)
    raise ValueError(f"{path}: not a PSF font")


def read_cp437_table(path):
    """The 256 characters of kCp437Glyphs in cp437.cpp, so that the table has one home."""
    text = path.read_text(encoding="utf-8")
    match = re.search(r"kCp437Glyphs\s*=\s*\{(.*?)\};", text, re.S)
    if not match:
        raise ValueError(f"{path}: kCp437Glyphs not found")
    body = re.sub(r"//[^\n]*", "", match.group(1))
    values = [int(token, 16) for token in re.findall(r"0x([0-9A-Fa-f]+)", body)]
    if len(values) != 256:
        raise ValueError(f"{path}: kCp437Glyphs has {len(values)} entries, not 256")
    return values


def find_glyph(fonts, ch, table_chars):
    """The first font's glyph for ch that is its own, with the font's name.

    A glyph that the font also gives to another character of the table is a stand-in (the
    256-glyph sets draw ═ with the glyph of ─), so it is passed over.
    """
    for font in fonts:
        index = font.unicode_map.get(ch)
        if index is None:
            continue
        sharers = {c for c in table_chars if c != ch and font.unicode_map.get(c) == index}
        if not sharers:
            return font.glyphs[index], font.name
    return None, None


def pick_glyphs(fonts, table):
    table_chars = set(table)
    picked = []
    for code, ch in enumerate(table):
        glyph, source = find_glyph(fonts, ch, table_chars)
        if glyph is None and ch in FALLBACKS:
            stand_in = FALLBACKS[ch]
            glyph, source = find_glyph(fonts, stand_in, table_chars)
            if glyph is not None:
                print(f"byte 0x{code:02X} U+{ch:04X}: in no font; drawn as U+{stand_in:04X} "
                      f"from {source}", file=sys.stderr)
                source = f"{source}, drawn as U+{stand_in:04X}"
        if glyph is None:
            raise SystemExit(f"byte 0x{code:02X} U+{ch:04X}: in no font and no stand-in")
        if code == 0:
            glyph, source = bytes(HEIGHT), None  # an empty cell, whatever the font has for U+0020
        picked.append((glyph, source))
    return picked


def describe(ch):
    shown = chr(ch) if ch > 0x20 and ch != 0xA0 else ""
    name = unicodedata.name(chr(ch), "")
    return " ".join(part for part in (f"U+{ch:04X}", shown, name) if part)


def write_font_cpp(path, picked, table, font_files):
    lines = [
        "// Generated by fonts/make_font.py; do not edit. Regenerate with",
        "// `python3 fonts/make_font.py`.",
        "//",
        "// The glyphs are Terminus Font, Copyright (c) 2010 Dimitar Toshkov Zhekov,",
        "// used under the SIL Open Font License 1.1 (fonts/OFL.txt; fonts/README.md",
        "// tells how they were chosen), taken from the console fonts of Debian's",
        "// console-setup-linux package:",
    ]
    lines += [f"//   {name}" for name in font_files]
    lines += [
        "",
        '#include "ega/font.h"',
        "",
        "namespace kv {",
        "",
        "// clang-format off",
        "const std::array<std::array<std::uint8_t, 14>, 256> kFont = {{",
    ]
    for code, ((glyph, source), ch) in enumerate(zip(picked, table)):
        label = "an empty cell" if code == 0 else f"{describe(ch)} ({source})"
        lines.append(f"    // 0x{code:02X} {label}")
        lines.append("    {{" + ", ".join(f"0x{row:02X}" for row in glyph) + "}},")
    lines += [
        "}};",
        "// clang-format on",
        "",
        "}  // namespace kv",
        "",
    ]
    path.write_text("\n".join(lines), encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fonts", type=pathlib.Path, default=DEFAULT_FONTS,
                        help="folder of the Terminus 14 console fonts (default %(default)s)")
    parser.add_argument("--output", type=pathlib.Path, default=DEFAULT_OUTPUT,
                        help="file to write (default %(default)s)")
    args = parser.parse_args()

    fonts = []
    font_files = []
    for name in FONT_ORDER:
        path = args.fonts / f"{name}-Terminus14.psf.gz"
        if not path.exists():
            continue
        font = read_font(path)
        if (font.width, font.height) != (WIDTH, HEIGHT):
            raise SystemExit(f"{path}: {font.width} x {font.height}, not {WIDTH} x {HEIGHT}")
        fonts.append(font)
        font_files.append(path.name)
    if not fonts:
        raise SystemExit(f"{args.fonts}: no Terminus 14 fonts (install console-setup-linux)")

    table = read_cp437_table(CP437_SOURCE)
    picked = pick_glyphs(fonts, table)
    if any(picked[0x20][0]) or any(picked[0][0]):
        raise SystemExit("the blank glyphs are not empty")
    counts = {font.name: sum(1 for _, src in picked if src and src.split(",")[0] == font.name)
              for font in fonts}
    used = [file for font, file in zip(fonts, font_files) if counts[font.name]]
    write_font_cpp(args.output, picked, table, used)
    print(f"wrote {args.output}: " +
          ", ".join(f"{n} from {name}" for name, n in counts.items() if n))


if __name__ == "__main__":
    main()
