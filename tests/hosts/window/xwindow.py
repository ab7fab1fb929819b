"""A private X display and the window's picture: Xvfb, xdotool, xwd read-backs, indexed PNGs.

Standard library only, so that it runs on Debian's own python3 with nothing installed. The bench
scripts under bench/window/ use it too.
"""

import ctypes
import os
import shutil
import struct
import subprocess
import time
import zlib

WIDTH = 640
HEIGHT = 350
# The window shows the page at 4 : 3, as the EGA monitor did.
SHOWN_WIDTH = 640
SHOWN_HEIGHT = 480

EGA_PALETTE = [
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
]
COLOUR_OF_RGB = {rgb: n for n, rgb in enumerate(EGA_PALETTE)}
NOT_A_COLOUR = 255  # a window pixel whose RGB is none of the sixteen


class Failure(Exception):
    """The test has failed; the message says how."""


# ---------------------------------------------------------------------------------------------
# The display


def die_with_parent():
    """For Popen's preexec_fn: the child ends when this process does, also when a test runner
    kills it at a time-out, so that no X server or program outlives the run."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, 15, 0, 0, 0)


class Display:
    """An Xvfb server of its own on a free display number, ended when the object is closed."""

    def __init__(self, width=1280, height=1024, extra_args=()):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
             # Keys that a loaded machine holds down too long must not repeat.
             "-r", "-ardelay", "60000", *extra_args, "-screen", "0", f"{width}x{height}x24"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, preexec_fn=die_with_parent)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            error = self.process.stderr.read().decode(errors="replace") if self.process.poll() \
                is not None else ""
            self.close()
            raise Failure("Xvfb did not start: " + error.strip())
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ)
        self.env["DISPLAY"] = self.name
        # Nothing of the desktop the tests run from may leak into the private display.
        for variable in ("WAYLAND_DISPLAY", "XAUTHORITY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"):
            self.env.pop(variable, None)
        self.env["SDL_AUDIODRIVER"] = "dummy"

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def run(self, args, timeout=60, check=True):
        """Runs an X client on this display; returns its standard output as bytes."""
        result = subprocess.run(args, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        if check and result.returncode != 0:
            raise Failure(f"{' '.join(args)} failed ({result.returncode}): "
                          + result.stderr.decode(errors="replace").strip())
        return result.stdout

    def find_window(self, title, process, timeout):
        """The id of the mapped window with this exact title, once process has shown it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if process.poll() is not None:
                raise Failure(f"the program ended ({process.returncode}) before its window showed")
            out = self.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                           check=False)
            ids = out.split()
            if ids:
                return int(ids[0])
            time.sleep(0.05)
        raise Failure(f"no window named {title} within {timeout} s")

    def title(self, window):
        """The window's title (_NET_WM_NAME, UTF-8) as xprop reads it; None without xprop."""
        if shutil.which("xprop") is None:
            return None
        out = self.run(["xprop", "-id", str(window), "-notype", "_NET_WM_NAME"], check=False)
        text = out.decode("utf-8", errors="replace").strip()
        prefix = "_NET_WM_NAME = "
        if not text.startswith(prefix):
            return ""
        value = text[len(prefix):]
        return value[1:-1] if value.startswith('"') and value.endswith('"') else value

    def icon(self, window):
        """The window's icon (_NET_WM_ICON) as (width, height, ARGB values), the first of them
        where there are several; () when it has none, None without xprop."""
        if shutil.which("xprop") is None:
            return None
        # As plain numbers: xprop draws an icon as text art otherwise.
        command = ["xprop", "-id", str(window), "-notype", "-f", "_NET_WM_ICON", "32c",
                   "_NET_WM_ICON"]
        out = self.run(command, check=False).decode(errors="replace")
        _, _, values = out.partition(" = ")
        numbers = [int(n) for n in values.replace(",", " ").split() if n.isdigit()]
        if len(numbers) < 2 or len(numbers) < 2 + numbers[0] * numbers[1]:
            return ()
        width, height = numbers[:2]
        return width, height, numbers[2:2 + width * height]

    def focus(self, window, timeout=30):
        """Gives the window the keyboard focus; there is no window manager to do it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.run(["xdotool", "windowfocus", str(window)], check=False)
            out = self.run(["xdotool", "getwindowfocus"], check=False).split()
            if out and int(out[0]) == window:
                return
            time.sleep(0.05)
        raise Failure(f"window {window} did not get the keyboard focus")

    def capture(self, window):
        """The window's picture now, as an Image of RGB values."""
        return decode_xwd(self.run(["xwd", "-id", str(window), "-silent"]))


def missing_tools(names=("Xvfb", "xdotool", "xwd")):
    return [name for name in names if shutil.which(name) is None]


# ---------------------------------------------------------------------------------------------
# Pictures


class Image:
    """width × height pixels, row by row: RGB integers (0xRRGGBB) or colour numbers."""

    def __init__(self, width, height, pixels):
        self.width = width
        self.height = height
        self.pixels = pixels

    def row(self, y):
        return self.pixels[y * self.width:(y + 1) * self.width]


def decode_xwd(data):
    """An X window dump (ZPixmap, TrueColor or DirectColor, 24 or 32 bits a pixel) as RGB."""
    if len(data) < 100:
        raise Failure("xwd wrote no picture")
    (header_size, version, pixmap_format, depth, width, height, _xoffset, byte_order, _unit,
     _bit_order, _pad, bits_per_pixel, bytes_per_line, visual_class, red_mask, green_mask,
     blue_mask, _bits_per_rgb, _entries, ncolors) = struct.unpack(">20I", data[:80])
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise Failure(f"an xwd picture this decoder does not read: version {version}, format "
                      f"{pixmap_format}, depth {depth}, {bits_per_pixel} bits a pixel")
    colours = []
    for i in range(ncolors):
        at = header_size + 12 * i
        _pixel, red, green, blue, _flags, _ = struct.unpack(">IHHHBB", data[at:at + 12])
        colours.append((red >> 8, green >> 8, blue >> 8))
    start = header_size + 12 * ncolors
    bytes_per_pixel = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    direct = visual_class == 5  # DirectColor: each channel goes through the colour map
    identity = all(colours[i] == (i, i, i) for i in range(min(ncolors, 256))) and ncolors >= 256
    plain = (bytes_per_pixel == 4 and (red_mask, green_mask, blue_mask) ==
             (0xFF0000, 0x00FF00, 0x0000FF) and (not direct or identity))
    native = "little" if struct.pack("=I", 1)[0] == 1 else "big"
    pixels = []
    cache = {}
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * bytes_per_pixel]
        if len(line) < width * bytes_per_pixel:
            raise Failure("the xwd picture is cut short")
        if bytes_per_pixel == 4 and order == native:
            values = list(memoryview(line).cast("I"))
        else:
            values = [int.from_bytes(line[i:i + bytes_per_pixel], order)
                      for i in range(0, len(line), bytes_per_pixel)]
        if plain:
            # The usual case, kept fast because the tests read the window back many times.
            if max(values) > 0xFFFFFF:
                values = [v & 0xFFFFFF for v in values]
            pixels += values
            continue
        for value in values:
            rgb = cache.get(value)
            if rgb is None:
                r, g, b = (channel(value, red_mask), channel(value, green_mask),
                           channel(value, blue_mask))
                if direct and colours:
                    r, g, b = colours[r][0], colours[g][1], colours[b][2]
                rgb = cache[value] = (r << 16) | (g << 8) | b
            pixels.append(rgb)
    return Image(width, height, pixels)


def read_png(path):
    """An 8-bit indexed PNG (a screenshot) as an Image of colour numbers."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure(f"{path} is not a PNG")
    at = 8
    idat = b""
    width = height = None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, bit_depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if bit_depth != 8 or colour_type != 3 or interlace != 0:
                raise Failure(f"{path}: not an 8-bit indexed PNG without interlace")
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(idat)
    pixels = bytearray()
    previous = bytearray(width)
    stride = width + 1
    for y in range(height):
        kind = raw[y * stride]
        line = bytearray(raw[y * stride + 1:(y + 1) * stride])
        for x in range(width):
            left = line[x - 1] if x > 0 else 0
            up = previous[x]
            corner = previous[x - 1] if x > 0 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[x] = (line[x] + predictor) & 0xFF
        pixels += line
        previous = line
    return Image(width, height, bytes(pixels))


def _png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_indexed_png(path, image, palette=EGA_PALETTE):
    """Colour numbers as an indexed PNG; numbers past the palette show as its last entry."""
    last = len(palette) - 1
    raw = b"".join(b"\x00" + bytes(min(v, last) for v in image.row(y))
                   for y in range(image.height))
    plte = b"".join(rgb.to_bytes(3, "big") for rgb in palette)
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n")
        file.write(_png_chunk(b"IHDR", struct.pack(">IIBBBBB", image.width, image.height, 8, 3,
                                                   0, 0, 0)))
        file.write(_png_chunk(b"PLTE", plte))
        file.write(_png_chunk(b"IDAT", zlib.compress(raw, 6)))
        file.write(_png_chunk(b"IEND", b""))


def write_rgb_png(path, image):
    raw = b"".join(b"\x00" + b"".join(v.to_bytes(3, "big") for v in image.row(y))
                   for y in range(image.height))
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n")
        file.write(_png_chunk(b"IHDR", struct.pack(">IIBBBBB", image.width, image.height, 8, 2,
                                                   0, 0, 0)))
        file.write(_png_chunk(b"IDAT", zlib.compress(raw, 6)))
        file.write(_png_chunk(b"IEND", b""))


# ---------------------------------------------------------------------------------------------
# How the window host shows the page


def letterbox(width, height):
    """The largest 4 : 3 rectangle centred in a window area, as (x, y, w, h)."""
    if width * SHOWN_HEIGHT > height * SHOWN_WIDTH:
        w = height * SHOWN_WIDTH // SHOWN_HEIGHT
        return ((width - w) // 2, 0, w, height)
    h = width * SHOWN_HEIGHT // SHOWN_WIDTH
    return (0, (height - h) // 2, width, h)


def nearest_sources(source, target):
    """For each of target pixels, the source pixel that a nearest-neighbour stretch copies there.

    This is SDL's software stretch: a 16.16 fixed-point step, starting half a step in.
    """
    if source == target:
        return list(range(target))
    step = (source << 16) // target
    position = step // 2
    out = []
    for _ in range(target):
        out.append(position >> 16)
        position += step
    return out


def page_from_window(window_image):
    """Undoes the window's scaling and letterboxing: the page's colour numbers and a list of
    faults (a bar pixel that is not black, scaled copies of one page pixel that disagree, RGB
    values outside the palette)."""
    faults = []
    rx, ry, rw, rh = letterbox(window_image.width, window_image.height)
    columns = nearest_sources(WIDTH, rw)
    rows = nearest_sources(HEIGHT, rh)
    first_column = {}
    for i, sx in enumerate(columns):
        first_column.setdefault(sx, i)
    first_row = {}
    for i, sy in enumerate(rows):
        first_row.setdefault(sy, i)
    if len(first_column) != WIDTH or len(first_row) != HEIGHT:
        raise Failure(f"a {rw} x {rh} picture cannot show every page pixel")
    page = bytearray(WIDTH * HEIGHT)
    unknown = set()
    column_map = [rx + first_column[x] for x in range(WIDTH)]
    for y in range(HEIGHT):
        line = window_image.row(ry + first_row[y])
        for x in range(WIDTH):
            rgb = line[column_map[x]]
            n = COLOUR_OF_RGB.get(rgb)
            if n is None:
                unknown.add(rgb)
                n = NOT_A_COLOUR
            page[y * WIDTH + x] = n
    if unknown:
        faults.append("RGB values outside the EGA palette: "
                      + ", ".join(f"{v:06X}" for v in sorted(unknown)[:8]))
    # Every window pixel must be the page pixel it stands for, or black outside the picture.
    disagreements = 0
    for wy in range(window_image.height):
        line = window_image.row(wy)
        inside_y = ry <= wy < ry + rh
        for wx in range(window_image.width):
            if inside_y and rx <= wx < rx + rw:
                n = page[rows[wy - ry] * WIDTH + columns[wx - rx]]
                expected = EGA_PALETTE[n] if n != NOT_A_COLOUR else line[wx]
            else:
                expected = 0
            if line[wx] != expected:
                disagreements += 1
    if disagreements:
        faults.append(f"{disagreements} window pixels are not the page pixel they scale up, or "
                      "not black in the bars")
    return Image(WIDTH, HEIGHT, bytes(page)), faults


def diff_image(expected, actual):
    """White where the two pages differ; where they agree, dark grey over any drawing, so that
    the differences can be placed."""
    pixels = bytes(15 if e != a else (8 if e else 0) for e, a in zip(expected.pixels,
                                                                     actual.pixels))
    return Image(expected.width, expected.height, pixels)


def differing(expected, actual):
    """How many pixels differ and the first of them as (x, y, expected, actual)."""
    count = 0
    first = None
    for i, (e, a) in enumerate(zip(expected.pixels, actual.pixels)):
        if e != a:
            count += 1
            if first is None:
                first = (i % expected.width, i // expected.width, e, a)
    return count, first
