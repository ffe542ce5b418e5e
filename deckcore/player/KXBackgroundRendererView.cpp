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

void KXBackgroundRendererView::drawRect(plat::Rect dirtyRect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    context->clearRect(dirtyRect);
    if (auto* renderer = dynamic_cast<KXBackgroundAttributesContainerPrimitives*>(renderer_.get()))
        renderer->quorDrawBackgroundInROIOfBounds(*context, dirtyRect, bounds());
}
