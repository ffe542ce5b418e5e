#!/usr/bin/env python3
"""Draws the placeholder icons of the objects that show outside pages into the core's resources:

    WebObjectIcon         a globe (web page objects: connecting, or a web cam)
    WebObjectOffIcon      the globe struck through (the camera is offline)
    YouTubeObjectIcon     a screen with a play sign (video-service objects)
    YouTubeObjectOffIcon  the screen struck through (the service cannot be reached)

Each is 48 x 32, white on transparent with a soft dark edge, as the live video object's icons are,
so that it reads on the placeholder's pale blue panel. Shapes are given as functions of a point
(inside or not) and sampled 4 x 4 per pixel. The pictures are plain RGBA PNGs written with zlib
alone. The output is committed; the build does not run this tool. Run it again from the
repository root after changing an icon:

    python3 tools/make_web_object_icons.py deckcore/resources
"""
import math
import os
import sys

from pngwrite import write_rgba_png

WIDTH, HEIGHT = 48, 32
SAMPLES = 4


def write_png(path, width, height, pixels):
    """pixels[y][x] = (r, g, b, a), 0-255, straight alpha; y grows downwards."""
    write_rgba_png(path, width, height, lambda x, y: pixels[y][x])


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= width / 2


def ellipse_ring(cx, cy, rx, ry, width):
    def inside(x, y):
        if rx <= 0:
            return abs(x - cx) <= width / 2 and abs(y - cy) <= ry
        d = math.hypot((x - cx) / rx, (y - cy) / ry)
        return abs(d - 1) * min(rx, ry) <= width / 2
    return inside


def segment(x0, y0, x1, y1, width):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2
    return inside


def clipped(shape, cx, cy, r):
    return lambda x, y: shape(x, y) and math.hypot(x - cx, y - cy) <= r


def rounded_frame(left, top, w, h, radius, width):
    def distance(x, y):
        px = min(max(x, left + radius), left + w - radius)
        py = min(max(y, top + radius), top + h - radius)
        return math.hypot(x - px, y - py) - radius
    return lambda x, y: abs(distance(x, y)) <= width / 2


def triangle(ax, ay, bx, by, cx, cy):
    def side(px, py, qx, qy, x, y):
        return (qx - px) * (y - py) - (qy - py) * (x - px)

    def inside(x, y):
        d1, d2, d3 = side(ax, ay, bx, by, x, y), side(bx, by, cx, cy, x, y), side(cx, cy, ax, ay, x, y)
        return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)
    return inside


def globe():
    cx, cy, r = 24, 16, 13
    lines = [ring(cx, cy, r, 2.2), ellipse_ring(cx, cy, 5.5, r, 1.6), segment(cx, cy - r, cx, cy + r, 1.6)]
    lines += [clipped(segment(cx - r, y, cx + r, y, 1.6), cx, cy, r) for y in (cy - 6.5, cy, cy + 6.5)]
    return lines


def screen():
    return [rounded_frame(7, 4, 34, 24, 5, 2.4), triangle(20, 10, 20, 22, 30, 16)]


def strike():
    return [segment(9, 29, 39, 3, 2.6)]


def render(shapes):
    def coverage(x, y, grow):
        hits = 0
        for sy in range(SAMPLES):
            for sx in range(SAMPLES):
                px, py = x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES
                if any(s(px + dx, py + dy) for s in shapes for dx, dy in grow):
                    hits += 1
        return hits / (SAMPLES * SAMPLES)

    edge = [(dx, dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]
    pixels = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            body = coverage(x, y, [(0, 0)])
            halo = coverage(x, y, edge) * 0.35
            alpha = body + halo * (1 - body)
            level = 255 * body / alpha if alpha > 0 else 0
            row.append((round(level), round(level), round(level), round(255 * alpha)))
        pixels.append(row)
    return pixels


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "deckcore/resources"
    icons = {
        "WebObjectIcon": globe(),
        "WebObjectOffIcon": globe() + strike(),
        "YouTubeObjectIcon": screen(),
        "YouTubeObjectOffIcon": screen() + strike(),
    }
    for name, shapes in icons.items():
        write_png(os.path.join(folder, name + ".png"), WIDTH, HEIGHT, render(shapes))


if __name__ == "__main__":
    main()
