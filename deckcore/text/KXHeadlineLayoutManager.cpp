/*
 * Turns a run of laid-out glyphs into a single path and paints it into the current graphics
 * context: a stroke for the outline, then a graphic clipped to the letters. Drawing a glyph range
 * records the path's bounds before the path goes to drawPath(), which sizes the fill by them.
 */
#include "deckcore/text/KXHeadlineLayoutManager.h"

#include "deckcore/text/NSLayoutManager+KXTexturedPathDrawing.h"
#include "platform/graphics/CurrentContext.h"

QUOR_DEFINE_CLASS(KXHeadlineLayoutManager, "KXHeadlineLayoutManager")

namespace {

void addBezierPath(plat::GraphicsContext& context, const plat::BezierPath& path)
{
    auto graphicsPath = plat::MutablePath::create();
    path.addToGraphicsPath(*graphicsPath);
    context.addPath(*graphicsPath);
}

} // namespace

plat::Ref<KXHeadlineLayoutManager> KXHeadlineLayoutManager::create() { return plat::make<KXHeadlineLayoutManager>(); }

void KXHeadlineLayoutManager::setOutlineColor(plat::Color* color)
{
    if (color != outlineColor_.get()) outlineColor_ = color;
}

void KXHeadlineLayoutManager::setBackground(KXGraphics* background)
{
    if (background != background_.get()) background_ = background;
}

void KXHeadlineLayoutManager::drawGlyphsForGlyphRange(plat::Range glyphRange, plat::Point origin)
{
    auto path = quorRenderingPathWithGlyphRange(*this, glyphRange, origin);
    // Has to come before drawPath(), which takes the fill's rectangle from this field and not from
    // the path it is given.
    fullPathBounds_ = path->bounds();
    drawPath(path.get());
}

void KXHeadlineLayoutManager::drawPath(plat::BezierPath* path)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !path) return;
    if (outlineEnabled_ && outlineColor_) {
        context->saveGState();
        context->setStrokeColorWithColor(outlineColor_.get());
        context->setLineWidth(outlineWidth_);
        addBezierPath(*context, *path);
        context->strokePath();
        context->restoreGState();
    }
    // After the outline, so the background covers the inner half of its stroke.
    if (background_) {
        context->saveGState();
        // Added afresh for the clip, so the fill does not depend on what the stroke pass left as
        // the context's path.
        addBezierPath(*context, *path);
        context->clip();
        background_->quorDrawInRectOfBounds(*context, fullPathBounds_, fullPathBounds_);
        context->restoreGState();
    }
}
