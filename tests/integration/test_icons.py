#!/usr/bin/env python3
"""The launcher has one icon: the window icon compiled into the program, the bundle icons and the
page's own icon are the committed output of config/icons/draw_icons.py, drawn by one function."""

import importlib.util
import os
import re
import struct
import unittest
import zlib

SOURCE_DIR = os.environ.get("LAUNCHER_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
ICONS = os.path.join(SOURCE_DIR, "config", "icons")
PAGE_ICON = os.path.join(SOURCE_DIR, "web", "public", "assets", "launcher-icon.png")


def load_drawing():
    module_spec = importlib.util.spec_from_file_location("draw_icons", os.path.join(ICONS, "draw_icons.py"))
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


def read(path):
    with open(path, "rb") as file:
        return file.read()


def png_rgba(data):
    """(size, RGBA rows) of an 8-bit RGBA PNG without filters other than none (as drawn here)."""
    width, height = struct.unpack(">II", data[16:24])
    chunks, offset = b"", 8
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        if kind == b"IDAT":
            chunks += data[offset + 8:offset + 8 + length]
        offset += 12 + length
    raw = zlib.decompress(chunks)
    stride = width * 4 + 1
    assert all(raw[row * stride] == 0 for row in range(height)), "unfiltered rows expected"
    return width, b"".join(raw[row * stride + 1:(row + 1) * stride] for row in range(height))


def shrink(size, rgba, to):
    """Box-filtered RGBA picture of `to` pixels a side, colours weighted by their coverage."""
    step = size // to
    out = []
    for ty in range(to):
        for tx in range(to):
            r = g = b = a = 0
            for y in range(ty * step, (ty + 1) * step):
                for x in range(tx * step, (tx + 1) * step):
                    p = (y * size + x) * 4
                    alpha = rgba[p + 3]
                    r, g, b, a = r + rgba[p] * alpha, g + rgba[p + 1] * alpha, b + rgba[p + 2] * alpha, a + alpha
            out.append((r // a, g // a, b // a, a // (step * step)) if a else (0, 0, 0, 0))
    return out


class OneIcon(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.drawing = load_drawing()
        cls.window = cls.drawing.render(32, 8)

    def test_committed_icons_are_the_drawing(self):
        drawing = self.drawing
        self.assertEqual(read(os.path.join(ICONS, "32x32.png")), drawing.png(32, self.window))
        header = read(os.path.join(SOURCE_DIR, "config", "window_icon.hpp")).decode()
        self.assertEqual(header, drawing.window_icon_header(self.window))
        self.assertEqual(read(os.path.join(ICONS, "128x128.png")), drawing.png(128, drawing.render(128, 3)))
        ico = read(os.path.join(ICONS, "icon.ico"))
        self.assertIn(drawing.png(32, self.window), ico)

    def test_page_icon_is_the_window_icon_drawn_large(self):
        size, rgba = png_rgba(read(PAGE_ICON))
        self.assertEqual(size, 512)
        small = shrink(size, rgba, 32)
        window = [tuple(self.window[i:i + 4]) for i in range(0, len(self.window), 4)]
        # Same shapes and colours; only the sampling differs.
        differences = [max(abs(p - q) for p, q in zip(a, b)) for a, b in zip(small, window)
                       if a[3] > 128 and b[3] > 128]
        self.assertGreater(len(differences), 500)
        self.assertLess(sum(differences) / len(differences), 24)
        opaque = [a[3] > 128 for a in small], [b[3] > 128 for b in window]
        self.assertLessEqual(sum(x != y for x, y in zip(*opaque)), 32)

    def test_window_icon_has_transparent_corners_and_the_page_colours(self):
        pixel = lambda x, y: tuple(self.window[(y * 32 + x) * 4:(y * 32 + x) * 4 + 4])
        for x, y in ((0, 0), (31, 0), (0, 31), (31, 31)):
            self.assertEqual(pixel(x, y)[3], 0, "corner %d,%d" % (x, y))
        css = read(os.path.join(SOURCE_DIR, "web", "tailwind.config.js")).decode()
        theme = {tuple(int(h[i:i + 2], 16) for i in (0, 2, 4)) for h in re.findall(r"'#([0-9a-f]{6})'", css)}
        drawn = {getattr(self.drawing, name) for name in
                 ("GROUND", "OLIVE_DARKER", "GOLD_LIGHTER", "GOLD_LIGHT", "GOLD", "GOLD_DARK")}
        self.assertLessEqual(drawn, theme)


if __name__ == "__main__":
    unittest.main(verbosity=2)
