// Laid-out glyphs as one bezier path, for headlines, whose outline and background are drawn
// through the path rather than as text.
#pragma once

#include "platform/graphics/BezierPath.h"
#include "platform/runtime/Geometry.h"

namespace plat {
class LayoutManager;
} // namespace plat

// The glyphs of the range, one after another from `point` at their font's advances, in the font
// of the range's first character (the storage's font there; the user font at 12 without one).
// Glyph outlines are y up, as fonts draw them. Null for an empty range.
plat::Ref<plat::BezierPath> quorPathForGlyphRange(
    plat::LayoutManager& manager, plat::Range glyphRange, plat::Point point);

// Every glyph of the range upright at its laid-out place in the container's coordinates (y down),
// each in the font it was laid out in. The path begins with a move to `origin`, which does not
// shift the glyphs.
plat::Ref<plat::BezierPath> quorRenderingPathWithGlyphRange(
    plat::LayoutManager& manager, plat::Range glyphRange, plat::Point origin);
