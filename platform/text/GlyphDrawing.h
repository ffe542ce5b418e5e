// The plain glyph call of the platform: a run of glyphs of one font shown at given advances,
// filled in the context's fill colour, so the context's shadow, alpha, blend mode and clip apply.
// The layout manager's base drawing ends here; Basekit's glyph drawing adds outlines, gradients
// and the rest on top.
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/text/GraphicsFont.h"

#include <span>

namespace plat {

class Font;
class GraphicsContext;

// Glyph i stands at the context's text position plus the advances before it, its outline in em
// units carried through the text matrix, which carries the size and the font's matrix as in
// Basekit's glyph drawing (scale(s, s) × font matrix for s-point text, y flipped for a flipped
// space); all outlines of the run fill as one path. A face with colour glyphs draws them as the
// bitmap of its strike nearest the drawn size, scaled into the glyph's box, as images through the
// context (a run of several composited once, so a shadow falls once). Glyph numbers the font
// lacks draw nothing. Moves the text position to the run's end. `advances` holds one advance per
// glyph; glyphs beyond the advances are not drawn.
void showGlyphsWithAdvances(
    GraphicsContext& context, const Font& font, std::span<const Glyph> glyphs, std::span<const Size> advances);

} // namespace plat
