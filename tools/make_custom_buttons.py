#!/usr/bin/env python3
"""Draws the ready-made button designs of the core's resources: the design pictures in
"CustomButtons/" and the textured-background parts in "TexturedButtonBackgrounds/<prefix>/".

Three designs: "Glossy" (nine parts, a blue glass face), "Pill" (three parts, a rounded green
capsule) and "Badge" (a round orange badge with no textured background). The pictures are plain
RGBA PNGs written with zlib alone, so the tool needs nothing beyond Python. The output is
committed; the build does not run this tool. Run it again from the repository root after
changing a design:

    python3 tools/make_custom_buttons.py deckcore/resources
"""
import math
import os
import sys

from pngwrite import write_rgba_png


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), 0-255, straight alpha; y grows downwards."""
    write_rgba_png(path, width, height, pixel)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def coverage_rounded_rect(x, y, w, h, radius):
    """The part of pixel (x, y) inside a w x h rectangle with round corners (4 x 4 samples)."""
    inside = 0
    for sy in range(4):
        for sx in range(4):
            px = x + (sx + 0.5) / 4
            py = y + (sy + 0.5) / 4
            cx = min(max(px, radius), w - radius)
            cy = min(max(py, radius), h - radius)
            if (px - cx) ** 2 + (py - cy) ** 2 <= radius * radius:
                inside += 1
    return inside / 16


def face(w, h, radius, top, bottom):
    """A whole face w x h: a vertical gradient inside a rounded rectangle, with a light upper half."""

    def pixel(x, y):
        t = (y + 0.5) / h
        r, g, b = mix(top, bottom, t)
        if t < 0.5:
            r, g, b = mix((r, g, b), (255, 255, 255), 0.25 * (1 - 2 * t))
        edge = coverage_rounded_rect(x, y, w, h, radius)
        return r, g, b, int(round(255 * edge))

    return pixel


def crop(pixel, ox, oy):
    return lambda x, y: pixel(x + ox, y + oy)


def main(resources):
    designs = os.path.join(resources, "CustomButtons")
    parts = os.path.join(resources, "TexturedButtonBackgrounds")

    glossy = face(64, 22, 6, (90, 150, 230), (20, 70, 170))
    write_png(os.path.join(designs, "Glossy.png"), 64, 22, glossy)
    # Nine parts cut from a 16 x 22 face: corners 6 x 6, edges 4 wide or 10 high, centre 4 x 10.
    small = face(16, 22, 6, (90, 150, 230), (20, 70, 170))
    columns = [("left", 0, 6), ("middle", 6, 4), ("right", 10, 6)]
    rows = [("top", 0, 6), ("middle", 6, 10), ("bottom", 16, 6)]
    for row_name, oy, rh in rows:
        for column_name, ox, cw in columns:
            if row_name == "middle":
                suffix = "middle" if column_name == "middle" else column_name + "_middle"
            else:
                suffix = column_name + "_" + row_name
            write_png(os.path.join(parts, "Glossy", "Glossy_%s.png" % suffix), cw, rh, crop(small, ox, oy))

    pill = face(64, 24, 12, (120, 210, 120), (30, 130, 50))
    write_png(os.path.join(designs, "Pill.png"), 64, 24, pill)
    capsule = face(24, 24, 12, (120, 210, 120), (30, 130, 50))
    write_png(os.path.join(parts, "Pill", "Pill_left.png"), 10, 24, crop(capsule, 0, 0))
    write_png(os.path.join(parts, "Pill", "Pill_middle.png"), 4, 24, crop(capsule, 10, 0))
    write_png(os.path.join(parts, "Pill", "Pill_right.png"), 10, 24, crop(capsule, 14, 0))

    write_png(os.path.join(designs, "Badge.png"), 40, 40, face(40, 40, 20, (255, 190, 80), (220, 110, 20)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "deckcore/resources")
