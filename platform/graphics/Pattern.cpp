/*
 * Creates patterns with normalised geometry and runs their cell callback; null bounds give an
 * empty reference, which callers must check.
 */
#include "platform/graphics/Pattern.h"

#include "platform/graphics/CairoSupport.h"

namespace plat {

QUOR_DEFINE_CLASS(Pattern, "plat::Pattern")

Pattern::Pattern()
    : cache_(std::make_unique<TileCache>())
{
}

// Defined here because the header only declares TileCache, and deleting it needs the complete
// type.
Pattern::~Pattern() = default;

Ref<Pattern> Pattern::create(const Rect& bounds, const AffineTransform& matrix, double xStep, double yStep,
    PatternTiling tiling, bool isColored, DrawFunction draw)
{
    if (rectIsNull(bounds)) return {};
    auto p = make<Pattern>();
    p->bounds_ = rectStandardize(bounds);
    p->matrix_ = matrix;
    // A step of 0 means "the cell's size", as the original accepts.
    p->xStep_ = xStep != 0 ? std::fabs(xStep) : p->bounds_.size.width;
    // Reads the stored bounds, so those must be set first; a step of -5 becomes 5.
    p->yStep_ = yStep != 0 ? std::fabs(yStep) : p->bounds_.size.height;
    p->tiling_ = tiling;
    p->colored_ = isColored;
    p->draw_ = std::move(draw);
    return p;
}

void Pattern::drawCell(GraphicsContext& context) const
{
    // Calling an empty std::function would throw.
    if (draw_) draw_(context);
}

} // namespace plat
