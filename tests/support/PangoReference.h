// The yardstick of the layout engine: the same paragraphs laid out by PangoLayouts built by hand
// (the same attribute lists, widths, indents and faces, 72 units an inch, no hinting, unrounded
// positions) and stacked by the layout manager's line rules, with Cairo's drawing of them. Tests
// and the text layout benchmark compare our layout and drawing with it.
//
// Kept free of Pango's headers so that tests include it cheaply; the library quor_pango_reference
// holds the Pango side.
#pragma once

#include "platform/runtime/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {
class AttributedString;
class BitmapContext;
} // namespace plat

namespace quortest {

// One line as Pango lays it out: the index (UTF-16) of its first character, its fragment and its
// used rectangle in the container's space (y down).
struct ReferenceLine {
    uint64_t firstCharacter = 0;
    plat::Rect fragment;
    plat::Rect used;
};

struct ReferenceLayout {
    std::vector<ReferenceLine> lines;
    plat::Rect usedRect; // the union of the lines' used rectangles
};

// Lays `text` out in a container `containerWidth` wide with `padding` at each line's ends.
ReferenceLayout pangoReferenceLayout(const plat::AttributedString& text, double containerWidth, double padding = 5);

// Builds the reference's PangoLayouts of every paragraph, all kept until the last is built (as a
// program laying text out with Pango keeps them), walks their lines and frees them; answers the
// number of lines. The benchmark's Pango side.
size_t buildPangoReferenceLayouts(const plat::AttributedString& text, double containerWidth, double padding = 5);

// Draws `text` as laid out by the reference into `context` (flipped, y down) at `origin`: each
// run's outlines filled in its colour at Pango's unrounded positions, underlines as rectangles
// from the font's metrics.
void drawPangoReference(plat::BitmapContext& context, const plat::AttributedString& text, double containerWidth,
    plat::Point origin, double padding = 5);

// The reference's layouts, with the runs' colours and underlines, shown by Pango and Cairo
// themselves (pango_cairo_show_layout_line at each line's place): the drawing the benchmark times
// beside ours. Cairo rounds glyph origins to whole pixels, so it is compared with the reference
// drawing by ink, not pixel by pixel.
void showPangoReferenceLayouts(plat::BitmapContext& context, const plat::AttributedString& text, double containerWidth,
    plat::Point origin, double padding = 5);

} // namespace quortest
