#!/usr/bin/env python3
"""Draws the built-in cursors that older stacks name by number into the core's resources, and
writes their hot spots into the table "OFFICursorsHotSpot" (old cursor ID as decimal text to the
hot spot as "{x, y}", y down from the image's top):

    1  arrow               5  watch
    2  pointing hand       6  magnifying glass
    3  cross hair          7  open hand
    4  text beam           8  arrow with a question mark

Each is 16 x 16, black with a white edge on transparent, as the older machines' cursors were,
and named "<ID>.png". Shapes are drawn as lists of rows ("#" black, "." white, " " clear). The
output is committed; the build does not run this tool. Run it again from the repository root
after changing a cursor:

    python3 tools/make_old_cursors.py deckcore/resources
"""
import os
import sys

from pngwrite import write_rgba_png

CURSORS = {
    1: ((1, 1), [
        ".               ",
        "..              ",
        ".#.             ",
        ".##.            ",
        ".###.           ",
        ".####.          ",
        ".#####.         ",
        ".######.        ",
        ".#######.       ",
        ".####....       ",
        ".##.##.         ",
        ".#. .##.        ",
        "..  .##.        ",
        "     .##.       ",
        "     .##.       ",
        "      ..        ",
    ]),
    2: ((6, 1), [
        "     ..         ",
        "    .##.        ",
        "    .##.        ",
        "    .##.        ",
        "    .##...      ",
        "    .##.##...   ",
        "    .##.##.##.. ",
        " .. .##.##.##.#.",
        ".##..########.#.",
        ".###.#########. ",
        " .############. ",
        "  .###########. ",
        "  .##########.  ",
        "   .#########.  ",
        "    .#######.   ",
        "    .........   ",
    ]),
    3: ((7, 7), [
        "      ...       ",
        "      .#.       ",
        "      .#.       ",
        "      .#.       ",
        "      .#.       ",
        "      .#.       ",
        "....... ....... ",
        ".######.#######.",
        "....... ....... ",
        "      .#.       ",
        "      .#.       ",
        "      .#.       ",
        "      .#.       ",
        "      .#.       ",
        "      ...       ",
        "                ",
    ]),
    4: ((4, 8), [
        " ... ...        ",
        " .##.##.        ",
        "  ..#..         ",
        "   .#.          ",
        "   .#.          ",
        "   .#.          ",
        "   .#.          ",
        "   .#.          ",
        "   .#.          ",
        "   .#.          ",
        "   .#.          ",
        "   .#.          ",
        "   .#.          ",
        "  ..#..         ",
        " .##.##.        ",
        " ... ...        ",
    ]),
    5: ((7, 7), [
        "    ......      ",
        "    .####.      ",
        "   ........     ",
        "  .########.    ",
        " .##......##.   ",
        ".##........##.  ",
        ".#....#.....#.  ",
        ".#....#.....#.. ",
        ".#....####..#.#.",
        ".#..........#.. ",
        ".##........##.  ",
        " .##......##.   ",
        "  .########.    ",
        "   ........     ",
        "    .####.      ",
        "    ......      ",
    ]),
    6: ((6, 6), [
        "   .....        ",
        "  .#####.       ",
        " .#.....#.      ",
        ".#.......#.     ",
        ".#.......#.     ",
        ".#.......#.     ",
        ".#.......#.     ",
        ".#.......#.     ",
        " .#.....#.      ",
        "  .#####.#.     ",
        "   .....###.    ",
        "        .###.   ",
        "         .###.  ",
        "          .###. ",
        "           .#.  ",
        "            .   ",
    ]),
    7: ((8, 8), [
        "       ..       ",
        "   .. .##...    ",
        "  .##..##.##.   ",
        "  .##..##.##. . ",
        "   .##.##.##..#.",
        "   .##.##.##.##.",
        " .. .#######.##.",
        ".##..##########.",
        ".###.#########. ",
        " .############. ",
        "  .###########. ",
        "  .##########.  ",
        "   .#########.  ",
        "    .#######.   ",
        "     .######.   ",
        "     ........   ",
    ]),
    8: ((1, 1), [
        ".       .....   ",
        "..     .#####.  ",
        ".#.   .##...##. ",
        ".##.  .##. .##. ",
        ".###.  .. .##.  ",
        ".####.   .##.   ",
        ".#####.  .##.   ",
        ".######. ....   ",
        ".#######..##.   ",
        ".####.....##.   ",
        ".##.##.  ....   ",
        ".#. .##.        ",
        "..  .##.        ",
        "     .##.       ",
        "     .##.       ",
        "      ..        ",
    ]),
}

SIZE = 16


def pixel(rows):
    def at(x, y):
        c = rows[y][x] if x < len(rows[y]) else " "
        if c == "#":
            return (0, 0, 0, 255)
        if c == ".":
            return (255, 255, 255, 255)
        return (0, 0, 0, 0)
    return at


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "deckcore/resources"
    entries = []
    for number, (hot_spot, rows) in sorted(CURSORS.items()):
        write_rgba_png(os.path.join(folder, "OldCursors", "%d.png" % number), SIZE, SIZE, pixel(rows))
        entries.append("\t<key>%d</key>\n\t<string>{%d, %d}</string>\n" % (number, hot_spot[0], hot_spot[1]))
    with open(os.path.join(folder, "OFFICursorsHotSpot.plist"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        f.write('<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
                '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n')
        f.write('<plist version="1.0">\n<dict>\n')
        f.write("".join(entries))
        f.write("</dict>\n</plist>\n")


if __name__ == "__main__":
    main()
