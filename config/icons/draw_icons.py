#!/usr/bin/env python3
"""Draws the launcher's one icon (a gold-rimmed hexagon holding a fortified tower over a harbour
wave, in the page's colours) and writes the bundle icons beside this script, the 32x32 window icon
as C++ constant data and the page's own 512x512 icon (web/public/assets/launcher-icon.png).

Run from anywhere: python3 config/icons/draw_icons.py. Standard library only; the output is
byte-for-byte the same on every run, so the committed files can be checked against it."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CONFIG = os.path.dirname(HERE)
PAGE_ICON = os.path.join(CONFIG, "..", "web", "public", "assets", "launcher-icon.png")

# The page's theme colours.
GROUND = (0x0c, 0x0f, 0x08)
OLIVE_DARKER = (0x23, 0x2a, 0x11)
GOLD_LIGHTER = (0xf2, 0xe3, 0xa8)
GOLD_LIGHT = (0xe2, 0xc4, 0x69)
GOLD = (0xc9, 0xa4, 0x41)
GOLD_DARK = (0x9a, 0x7a, 0x26)

RADIUS = 0.48           # the hexagon's corners touch a circle this wide around the centre
RIM = 0.84              # where the gold rim begins, as a share of the hexagon's size
TOWER_SCALE = 0.74      # the tower and the wave, shrunk around the centre to sit inside the rim


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(round(p + (q - p) * t) for p, q in zip(a, b))


def hexagon_size(x, y):
    """1 on the edge of the pointy-topped hexagon, less inside, more outside."""
    dx, dy = abs(x - 0.5), abs(y - 0.5)
    return max(dx / (RADIUS * math.sqrt(3) / 2), (dy + dx / math.sqrt(3)) / RADIUS)


def box(x, y, left, top, right, bottom):
    return left <= x <= right and top <= y <= bottom


def tower(x, y):
    merlons = any(box(x, y, left, 0.20, left + 0.11, 0.32) for left in (0.27, 0.445, 0.62))
    walls = box(x, y, 0.27, 0.30, 0.73, 0.37) or box(x, y, 0.32, 0.37, 0.68, 0.76)
    gate = box(x, y, 0.435, 0.60, 0.565, 0.76) or (x - 0.5) ** 2 + (y - 0.60) ** 2 <= 0.065 ** 2
    window_slit = box(x, y, 0.475, 0.43, 0.525, 0.51)
    return (merlons or walls) and not gate and not window_slit


def wave(x, y):
    centre = 0.835 + 0.025 * math.sin((x - 0.1) * 2 * math.pi * 2)
    return 0.18 <= x <= 0.82 and abs(y - centre) <= 0.032


def colour_at(x, y):
    """Colour of one sample point in unit coordinates, or None outside the icon."""
    size = hexagon_size(x, y)
    if size > 1:
        return None
    if size > RIM:
        # Lit from the top left, like the page's gold gradients.
        return mix(GOLD_LIGHTER, GOLD_DARK, (x + y) / 2 * 1.4 - 0.2)
    if size > RIM - 0.035:
        return GROUND
    u = (x - 0.5) / TOWER_SCALE + 0.5
    v = (y - 0.5) / TOWER_SCALE + 0.5
    if tower(u, v):
        return mix(GOLD_LIGHT, GOLD, v)
    if wave(u, v):
        return GOLD
    return mix(OLIVE_DARKER, GROUND, y)


def render(size, samples=8):
    """RGBA bytes, rows from the top, with each pixel averaged over samples x samples points."""
    pixels = bytearray()
    for py in range(size):
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c is not None:
                        r, g, b, covered = r + c[0], g + c[1], b + c[2], covered + 1
            if covered == 0:
                pixels += bytes(4)
            else:
                pixels += bytes((r // covered, g // covered, b // covered,
                                 round(255 * covered / (samples * samples))))
    return bytes(pixels)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)

    rows = b"".join(b"\0" + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


def ico(images):
    """Windows icon with PNG-compressed entries; images: list of (size, png bytes)."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    directory = b""
    data = b""
    for size, image in images:
        side = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return head + directory + data


def icns(images):
    """Apple icon container with PNG entries; images: list of (type code, png bytes)."""
    body = b"".join(kind + struct.pack(">I", 8 + len(image)) + image for kind, image in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def window_icon_header(rgba):
    lines = []
    for i in range(0, len(rgba), 16):
        lines.append("    " + ", ".join("0x%02x" % v for v in rgba[i:i + 16]) + ",")
    return ("#pragma once\n"
            "// The window icon: 32x32 pixels, RGBA, rows from the top. Drawn by config/icons/draw_icons.py;\n"
            "// regenerate it there, together with the bundle icons, rather than editing it.\n\n"
            "#include <array>\n#include <cstdint>\n\nnamespace launcher::config {\n\n"
            "inline constexpr int kWindowIconSize = 32;\n\n"
            "inline constexpr std::array<std::uint8_t, 4096> kWindowIconRgba{\n" + "\n".join(lines) +
            "\n};\n\n}  // namespace launcher::config\n")


def write(path, data):
    mode = "w" if isinstance(data, str) else "wb"
    with open(path, mode) as f:
        f.write(data)


def main():
    sizes = {size: render(size, 8 if size <= 48 else 3) for size in (16, 32, 48, 128, 256, 512)}
    pngs = {size: png(size, rgba) for size, rgba in sizes.items()}
    write(os.path.join(HERE, "32x32.png"), pngs[32])
    write(os.path.join(HERE, "128x128.png"), pngs[128])
    write(os.path.join(HERE, "128x128@2x.png"), pngs[256])
    write(os.path.join(HERE, "icon.ico"), ico([(s, pngs[s]) for s in (16, 32, 48, 256)]))
    write(os.path.join(HERE, "icon.icns"),
          icns([(b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"ic07", pngs[128]), (b"ic08", pngs[256]),
                (b"ic09", pngs[512])]))
    write(os.path.join(CONFIG, "window_icon.hpp"), window_icon_header(sizes[32]))
    write(PAGE_ICON, pngs[512])


if __name__ == "__main__":
    main()
