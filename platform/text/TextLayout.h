// Laying out a run of text in one font: measuring the room it takes when it is broken into
// lines no wider than a given width, and drawing it so. Pango does the shaping and the line breaking (at word
// boundaries, inside a word only when the word alone is wider than the width; hard line breaks
// always), with unhinted metrics so that measures agree with the outlines we draw.
//
// Units are points (one point is one device unit here, as in the rest of the graphics layer).
#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/text/Font.h"

#include <string_view>
#include <vector>

namespace plat {

// The size of `text` in `font` laid out in lines at most `width` wide (no limit when `width`
// is not positive or not finite). The height is that of every line, one line's height for empty
// text; the width is `width` itself when `fixedWidth`, else the width of the widest line. Safe to
// call from any thread.
Size sizeOfTextLaidOut(std::string_view text, const Font& font, double width, bool fixedWidth);

// Draws `text` in `font`, black, laid out in lines as wide as `rect`, the first line at the top
// of `rect` (the context's y axis points up), clipped to `rect`. Drawn straight onto the context's
// Cairo target: the context's alpha, blend mode, shadow and mask clip are not applied. Nothing
// for an empty rectangle or a context without a target.
void drawTextLaidOut(GraphicsContext& context, std::string_view text, const Font& font, const Rect& rect);
// The same in a colour of its own (red, green, blue and alpha from 0 to 1, not premultiplied).
void drawTextLaidOut(
    GraphicsContext& context, std::string_view text, const Font& font, const Rect& rect, const double rgba[4]);

// One character of laid-out text: its place in the text in UTF-16 units (two for a character
// outside the Basic Multilingual Plane) and the rectangle of its glyph. Rectangles are in the
// layout's own space: x from the left edge, y down from the top of the first line (the space of a
// flipped view whose text starts at its origin). A line end has a rectangle of zero width.
struct LaidOutCharacter {
    Range characters;
    Rect rect;
};

// The characters of `text` laid out in `font` as sizeOfTextLaidOut lays them out (lines at most
// `width` wide when it is positive and finite), in text order. Invalid UTF-8 is laid out as
// replacement characters, each counted as one unit.
std::vector<LaidOutCharacter> glyphRectsOfTextLaidOut(std::string_view text, const Font& font, double width);

} // namespace plat
