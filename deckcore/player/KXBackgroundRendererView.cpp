/*
 * Paints a view in two layers, first a colour or a cleared area and then whatever the held
 * renderer draws. The setters compare object identity and request a redraw only when the object
 * changes, so altering a held renderer in place does not redraw the view by itself.
 */
#include "deckcore/player/KXBackgroundRendererView.h"

#include "deckcore/model/KXBackgroundAttributesContainer.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"

QUOR_DEFINE_CLASS(KXBackgroundRendererView, "KXBackgroundRendererView")

void KXBackgroundRendererView::setBackgroundRenderer(plat::Object* renderer)
{
    if (renderer == renderer_.get()) return;
    renderer_ = renderer;
    setNeedsDisplay(true);
}

void KXBackgroundRendererView::setBackgroundColor(plat::Color* color)
{
    if (color == color_.get()) return;
    color_ = color;
    setNeedsDisplay(true);
}

void KXBackgroundRendererView::drawRect(plat::Rect dirtyRect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    if (color_) {
        // The saved state keeps the fill colour from leaking into the renderer's drawing.
        context->saveGState();
        context->setFillColorWithColor(color_.get());
        context->fillRect(dirtyRect);
        context->restoreGState();
    } else {
        context->clearRect(dirtyRect);
    }
    // The cast gives null for a missing renderer or one without the drawing primitives, which
    // leaves just the first layer.
    if (auto* renderer = dynamic_cast<KXBackgroundAttributesContainerPrimitives*>(renderer_.get()))
        renderer->quorDrawBackgroundInROIOfBounds(*context, dirtyRect, bounds());
}
