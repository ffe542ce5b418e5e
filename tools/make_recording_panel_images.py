#!/usr/bin/env python3
"""Draws the pictures of the video recording panel into Basekit's resources.

The buttons (32 x 32, RGBA PNG): "StartRecord" (a red disc on a grey ring), "StopRecord" (a red
rounded square), "StartPlayback" (a grey triangle pointing right), "StopPlayback" (a grey
square). The pressed faces of each ("….A" and, for the faces that follow the control tint,
"….A.Blue" and "….A.Graphite") put the same glyph on a ring filled with the tint's colour.

The grounds (PDF, one page): "VideoControlBackground" (the strip under the record and playback
buttons: a dark grey rounded rectangle, 7 points of its border on the left, right and bottom and 1
at the top kept unstretched by the panel) and "CountdownBackground" (the same strip in dark red,
shown behind the numbers of the countdown).

The PNGs are written with zlib alone and drawn by supersampling (4 x 4 samples a pixel); the
PDFs are written by hand. The output is committed; the build does not run this tool. Run it again
from the repository root after changing a picture:

    python3 tools/make_recording_panel_images.py basekit/resources
"""
import math
import os
import struct
import sys
import zlib

SIDE = 32
SAMPLES = 4

RED = (0xD8, 0x2A, 0x2A)
GREY = (0x5A, 0x5A, 0x5A)
RING = (0xC8, 0xC8, 0xC8)
TINTS = {"Blue": (0x3C, 0x7C, 0xE0), "Graphite": (0x8A, 0x94, 0xA0)}


def png(path, pixels):
    raw = b"".join(b"\0" + bytes(row) for row in pixels)
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", SIDE, SIDE, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                + chunk(b"IEND", b""))


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rounded_square(x0, y0, x1, y1, r):
    def inside(x, y):
        dx = max(x0 + r - x, 0, x - (x1 - r))
        dy = max(y0 + r - y, 0, y - (y1 - r))
        return x0 <= x <= x1 and y0 <= y <= y1 and dx * dx + dy * dy <= r * r
    return inside


def triangle(x, y):
    # Pointing right, centred.
    return x >= 11 and abs(y - 16) <= (23 - x) * 0.6 and x <= 23


def draw(layers):
    """layers: (shape, colour) from the bottom up; answers rows of RGBA bytes."""
    rows = []
    for py in range(SIDE):
        row = []
        for px in range(SIDE):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    colour = None
                    for shape, c in layers:
                        if shape(x, y):
                            colour = c
                    if colour:
                        for i in range(3):
                            acc[i] += colour[i]
                        acc[3] += 255
            n = SAMPLES * SAMPLES
            a = acc[3] / n
            if a == 0:
                row += [0, 0, 0, 0]
            else:
                row += [round(acc[i] / n * 255 / a) for i in range(3)] + [round(a)]
        rows.append(row)
    return rows


def pdf(path, width, height, fill, edge):
    content = ("%.3f %.3f %.3f rg 0 0 %d %d re f %.3f %.3f %.3f rg 1 1 %d %d re f" % (
        *[c / 255 for c in edge], width, height, *[c / 255 for c in fill], width - 2, height - 2)).encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents 4 0 R /Resources << >> >>" % (
            width, height)).encode(),
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    ]
    out = b"%PDF-1.4\n"
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def main(folder):
    ring = disc(16, 16, 15)
    glyphs = {
        "StartRecord": (disc(16, 16, 9), RED),
        "StopRecord": (rounded_square(9, 9, 23, 23, 2.5), RED),
        "StartPlayback": (triangle, GREY),
        "StopPlayback": (rounded_square(10, 10, 22, 22, 1.5), GREY),
    }
    for name, (glyph, colour) in glyphs.items():
        png(os.path.join(folder, name + ".png"), draw([(ring, RING), (glyph, colour)]))
    # The pressed faces: the stop-record one does not follow the tint, the others do.
    png(os.path.join(folder, "StopRecord.A.png"), draw([(ring, (0x90, 0x90, 0x90)), glyphs["StopRecord"]]))
    for name in ("StartRecord", "StartPlayback", "StopPlayback"):
        for tint, colour in TINTS.items():
            png(os.path.join(folder, "%s.A.%s.png" % (name, tint)), draw([(ring, colour), glyphs[name]]))
    pdf(os.path.join(folder, "VideoControlBackground.pdf"), 64, 48, (0x3A, 0x3A, 0x3A), (0x1E, 0x1E, 0x1E))
    pdf(os.path.join(folder, "CountdownBackground.pdf"), 64, 48, (0x4A, 0x16, 0x16), (0x26, 0x0A, 0x0A))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "basekit/resources")
