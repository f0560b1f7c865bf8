#!/usr/bin/env python3
"""Draws the launcher's icon (a fortified tower over a harbour wave on a rounded slate tile) and
writes the bundle icons beside this script plus the 32x32 window icon as C++ constant data.

Run from anywhere: python3 config/icons/draw_icons.py. Standard library only; the output is
byte-for-byte the same on every run, so the committed files can be checked against it."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CONFIG = os.path.dirname(HERE)

SLATE_TOP = (0x24, 0x34, 0x48)
SLATE_BOTTOM = (0x0e, 0x16, 0x21)
AMBER = (0xe8, 0xa3, 0x3a)
TEAL = (0x3f, 0xb8, 0xc4)


def rounded_square(x, y, radius=0.2):
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def box(x, y, left, top, right, bottom):
    return left <= x <= right and top <= y <= bottom


def tower(x, y):
    merlons = any(box(x, y, left, 0.20, left + 0.11, 0.32) for left in (0.27, 0.445, 0.62))
    walls = box(x, y, 0.27, 0.30, 0.73, 0.37) or box(x, y, 0.32, 0.37, 0.68, 0.76)
    gate = box(x, y, 0.435, 0.60, 0.565, 0.76) or (x - 0.5) ** 2 + (y - 0.60) ** 2 <= 0.065 ** 2
    window_slit = box(x, y, 0.475, 0.43, 0.525, 0.51)
    return (merlons or walls) and not gate and not window_slit


def wave(x, y):
    centre = 0.83 + 0.025 * math.sin((x - 0.1) * 2 * math.pi * 2)
    return 0.14 <= x <= 0.86 and abs(y - centre) <= 0.028


def colour_at(x, y):
    """Colour of one sample point in unit coordinates, or None outside the tile."""
    if not rounded_square(x, y):
        return None
    if tower(x, y):
        return AMBER
    if wave(x, y):
        return TEAL
    t = y
    return tuple(round(a + (b - a) * t) for a, b in zip(SLATE_TOP, SLATE_BOTTOM))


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


if __name__ == "__main__":
    main()
