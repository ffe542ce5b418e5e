#!/usr/bin/env python3
"""Draws the pictures of the movies' controller bars into the core's resources.

The bar of ordinary movies: "MoviePlayButton" and "MovieStopButton" (the play/stop button's two
faces, at the bar's left end), "MovieGoToBeginningButton" and "MovieGoToEndButton" (the two step
buttons at its right end) and "MovieSliderBackground" (the ground under the position slider,
stretched by the cell over the slider's width). The buttons are 16 x 16, so that a bar is at least
3 x 16 + 2 x 16 = 80 points wide; their glyphs are a dark grey, with a lighter line where a button
meets the slider or its neighbour.

The disabled bar of panorama movies: "QTVRControllerControls_D" (the bar's buttons, greyed out: go
back, zoom out, zoom in, show hot spots) and "QTVREmptyBar_D" (the bar's empty part, stretched by
the cell over the rest of the bar).

All are 16 pixels high, opaque, light grey with a darker top edge; the slider ground and the
empty part are the same in every column, so that stretching them sideways changes nothing. The
disabled glyphs are a mid grey on the light ground, the look of controls that cannot be used.

The pictures are plain RGBA PNGs written with zlib alone. The output is committed; the build does
not run this tool. Run it again from the repository root after changing a picture:

    python3 tools/make_movie_controller_images.py deckcore/resources
"""
import os
import sys

from pngwrite import write_rgba_png

HEIGHT = 16
BUTTON = 16           # each button is a square as high as the bar
BUTTONS = 4
EMPTY_WIDTH = 8

EDGE = 0x8C           # the top edge line
GLYPH = 0xA4          # a disabled glyph
ACTIVE_GLYPH = 0x3C   # a glyph of a control that can be used
SEPARATOR = 0xB4      # the line between two buttons


def ground(y):
    """The bar's grey in row y (0 at the top): the edge, then lighter at the top than below."""
    if y == 0:
        return EDGE
    return round(0xE6 - (0xE6 - 0xC4) * (y - 1) / (HEIGHT - 2))


def write_png(path, width, height, pixels):
    """pixels[y][x] = gray level, 0-255, opaque; y grows downwards."""
    write_rgba_png(path, width, height, lambda x, y: (pixels[y][x],) * 3 + (255,))


def glyph_pixels(kind):
    """The (x, y) pixels of one button's glyph inside its 16 x 16 square."""
    points = set()
    if kind == "back":            # a left-pointing triangle
        for x in range(5, 11):
            half = (x - 5) // 2 + 1
            for y in range(8 - half, 8 + half):
                points.add((x, y))
    elif kind in ("zoom out", "zoom in"):
        for x in range(4, 12):    # the bar of a minus or plus
            points.add((x, 7))
            points.add((x, 8))
        if kind == "zoom in":
            for y in range(4, 12):
                points.add((7, y))
                points.add((8, y))
    else:                         # hot spots: an open square
        for i in range(4, 12):
            points.update({(i, 4), (i, 11), (4, i), (11, i)})
    return points


def triangle(points, left, right, pointing_right):
    """A solid triangle between columns left and right (inclusive), centred on rows 7 and 8."""
    width = right - left + 1
    for i in range(width):
        x = left + i if pointing_right else right - i
        half = (width - i + 1) // 2
        for y in range(8 - half, 8 + half):
            points.add((x, y))


def movie_glyph_pixels(kind):
    """The (x, y) pixels of one button's glyph of the ordinary bar inside its 16 x 16 square."""
    points = set()
    if kind == "play":
        triangle(points, 5, 11, True)
    elif kind == "stop":          # two upright bars
        for y in range(4, 12):
            for x in (5, 6, 9, 10):
                points.add((x, y))
    elif kind == "beginning":     # a bar, then a left-pointing triangle
        for y in range(4, 12):
            points.update({(4, y), (5, y)})
        triangle(points, 6, 11, False)
    else:                         # end: a right-pointing triangle, then a bar
        triangle(points, 4, 9, True)
        for y in range(4, 12):
            points.update({(10, y), (11, y)})
    return points


def movie_button(kind, separator_columns):
    pixels = [[ground(y) for x in range(BUTTON)] for y in range(HEIGHT)]
    for (x, y) in movie_glyph_pixels(kind):
        pixels[y][x] = ACTIVE_GLYPH
    for x in separator_columns:
        for y in range(1, HEIGHT):
            pixels[y][x] = SEPARATOR
    return pixels


def main(folder):
    # The ordinary bar: the play/stop button meets the slider at its right edge, each step
    # button has a line at its left edge.
    for name, kind, separators in [("MoviePlayButton", "play", [BUTTON - 1]),
                                   ("MovieStopButton", "stop", [BUTTON - 1]),
                                   ("MovieGoToBeginningButton", "beginning", [0]),
                                   ("MovieGoToEndButton", "end", [0])]:
        write_png(os.path.join(folder, name + ".png"), BUTTON, HEIGHT, movie_button(kind, separators))
    slider = [[ground(y) for x in range(EMPTY_WIDTH)] for y in range(HEIGHT)]
    write_png(os.path.join(folder, "MovieSliderBackground.png"), EMPTY_WIDTH, HEIGHT, slider)


    width = BUTTON * BUTTONS
    controls = [[ground(y) for x in range(width)] for y in range(HEIGHT)]
    for index, kind in enumerate(["back", "zoom out", "zoom in", "hot spots"]):
        left = index * BUTTON
        for (x, y) in glyph_pixels(kind):
            controls[y][left + x] = GLYPH
        if index:
            for y in range(1, HEIGHT):
                controls[y][left] = SEPARATOR
    write_png(os.path.join(folder, "QTVRControllerControls_D.png"), width, HEIGHT, controls)

    empty = [[ground(y) for x in range(EMPTY_WIDTH)] for y in range(HEIGHT)]
    write_png(os.path.join(folder, "QTVREmptyBar_D.png"), EMPTY_WIDTH, HEIGHT, empty)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "deckcore/resources")
