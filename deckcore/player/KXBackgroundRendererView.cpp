#include "deckcore/player/KXBackgroundRendererView.h"

#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"

QUOR_DEFINE_CLASS(KXBackgroundRendererView, "KXBackgroundRendererView")

void KXBackgroundRendererView::drawRect(plat::Rect dirtyRect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    plat::Ref<plat::Color> fill = color_ ? color_ : plat::Color::createDeviceRGB(0, 0, 0, 1);
    context->setFillColorWithColor(fill.get());
    context->fillRect(dirtyRect);
}
