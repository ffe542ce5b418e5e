#!/usr/bin/env python3
"""Draws the nine-part faces of system-style buttons into the core's resources: four sets of nine
PNGs, "GB_" (regular), "BB_" (default), "SB_" (rectangle) and "RB_" (drop-shadow rectangle), each
followed by a part name ("Left_Top" ... "Right_Bottom").

The faces are gray: the background cell maps their gray levels onto the button's tint (black stays
black, white stays white, the middle gray becomes the tint), so the body of each face sits in the
middle grays, with a lighter top highlight and a darker rim. Corners are rounded with a 4-point
radius (the rectangle set with 1), close to the look of the desktop theme's buttons. A face is
drawn whole (CORNER + MIDDLE + CORNER wide) and cut into its nine parts; the edges and the centre
are uniform along the direction they stretch or tile in.

The pictures are plain RGBA PNGs written with zlib alone. The output is committed; the build does
not run this tool. Run it again from the repository root after changing a face:

    python3 tools/make_button_faces.py deckcore/resources
"""
import os
import sys

from pngwrite import write_rgba_png

PARTS = ["Left_Top", "Center_Top", "Right_Top", "Left_Center", "Center_Center", "Right_Center",
         "Left_Bottom", "Center_Bottom", "Right_Bottom"]

CORNER = 6      # corner parts are CORNER x CORNER
MIDDLE_W = 4    # top, bottom edges and centre: MIDDLE_W wide
MIDDLE_H = 12   # left, right edges and centre: MIDDLE_H high


def write_png(path, width, height, pixels):
    """pixels[y][x] = (r, g, b, a), 0-255, straight alpha; y grows downwards."""
    write_rgba_png(path, width, height, lambda x, y: pixels[y][x])


def coverage(x, y, left, top, w, h, radius):
    """The part of pixel (x, y) inside the rounded rectangle (left, top, w, h) (4 x 4 samples)."""
    inside = 0
    for sy in range(4):
        for sx in range(4):
            px = x + (sx + 0.5) / 4 - left
            py = y + (sy + 0.5) / 4 - top
            if px < 0 or py < 0 or px > w or py > h:
                continue
            cx = min(max(px, radius), w - radius)
            cy = min(max(py, radius), h - radius)
            if (px - cx) ** 2 + (py - cy) ** 2 <= radius * radius:
                inside += 1
    return inside / 16


def over(dst, gray, alpha):
    """Source-over of a gray level with alpha onto a straight (gray, alpha) pixel."""
    g0, a0 = dst
    a = alpha + a0 * (1 - alpha)
    if a <= 0:
        return (0.0, 0.0)
    return ((gray * alpha + g0 * a0 * (1 - alpha)) / a, a)


def draw_face(radius, top, bottom, rim, highlight, shadow):
    """A whole face: an optional soft shadow one point below, a rim, a vertical gradient body
    from `top` to `bottom` with a light line under the top rim."""
    w = 2 * CORNER + MIDDLE_W
    h = 2 * CORNER + MIDDLE_H
    body_h = h - 1  # the lowest row is kept for the shadow
    img = [[(0.0, 0.0) for _ in range(w)] for _ in range(h)]
    for y in range(h):
        for x in range(w):
            p = (0.0, 0.0)
            if shadow:
                p = over(p, 0.0, shadow * coverage(x, y, 0, 1, w, body_h, radius))
            outer = coverage(x, y, 0, 0, w, body_h, radius)
            p = over(p, rim, outer)
            inner = coverage(x, y, 1, 1, w - 2, body_h - 2, max(radius - 1, 0))
            t = min(max((y - 1) / max(body_h - 3, 1), 0.0), 1.0)
            gray = top + (bottom - top) * t
            if y == 1:
                gray = highlight
            p = over(p, gray, inner)
            img[y][x] = p
    return img


def to_rgba(p):
    g, a = p
    v = int(round(min(max(g, 0.0), 1.0) * 255))
    return (v, v, v, int(round(min(max(a, 0.0), 1.0) * 255)))


def cut(img):
    """The nine parts, by part index, as (width, height, pixels)."""
    w = len(img[0])
    h = len(img)
    xs = [(0, CORNER), (CORNER, CORNER + MIDDLE_W), (w - CORNER, w)]
    ys = [(0, CORNER), (CORNER, CORNER + MIDDLE_H), (h - CORNER, h)]
    parts = []
    for (y0, y1) in ys:
        for (x0, x1) in xs:
            parts.append((x1 - x0, y1 - y0, [[to_rgba(img[y][x]) for x in range(x0, x1)] for y in range(y0, y1)]))
    return parts


FACES = {
    # Regular: a light face with a thin rim.
    "GB_": dict(radius=4, top=0.82, bottom=0.70, rim=0.42, highlight=0.93, shadow=0.0),
    # Default: a deeper face that the tint colours strongly.
    "BB_": dict(radius=4, top=0.74, bottom=0.60, rim=0.30, highlight=0.88, shadow=0.18),
    # Rectangle: square corners with a shadow below.
    "SB_": dict(radius=1, top=0.80, bottom=0.68, rim=0.40, highlight=0.92, shadow=0.22),
    # Drop-shadow rectangle (what regular buttons draw): rounded with a shadow below.
    "RB_": dict(radius=4, top=0.80, bottom=0.68, rim=0.40, highlight=0.92, shadow=0.22),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "deckcore/resources"
    os.makedirs(folder, exist_ok=True)
    for prefix, style in FACES.items():
        for index, (w, h, pixels) in enumerate(cut(draw_face(**style))):
            write_png(os.path.join(folder, prefix + PARTS[index] + ".png"), w, h, pixels)


if __name__ == "__main__":
    main()
