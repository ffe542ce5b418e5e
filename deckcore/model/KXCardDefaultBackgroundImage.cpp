/*
 * All drawing ends in drawInContextInRect, whichever context it starts from; the stored size only
 * shapes the rectangle for drawing at a point and bounds the colour sampling.
 */
#include "deckcore/model/KXCardDefaultBackgroundImage.h"

#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"

QUOR_DEFINE_PROTOCOL(KXPlaceholderImage, "KXPlaceholderImage")

QUOR_DEFINE_CLASS(KXCard_KXDefaultBackgroundImage, "KXCard_KXDefaultBackgroundImage", [](plat::Class& c) {
    c.adopt(KXPlaceholderImage::protocol());
    c.adopt(BTCGImage::protocol());
    c.adopt(BTCocoaImage::protocol());
})

void KXCard_KXDefaultBackgroundImage::drawInContextInRect(plat::GraphicsContext* context, plat::Rect rect) const
{
    // The current-context methods below pass their context on unchecked, so a null one ends here
    // and draws nothing.
    if (!context) return;
    context->saveGState();
    context->setFillColorWithColor(plat::Color::createDeviceRGB(1, 1, 1, 1).get());
    context->fillRect(rect);
    context->restoreGState();
}

plat::ColorSpace* KXCard_KXDefaultBackgroundImage::coreGraphicsColorSpace() const
{
    // Kept for the life of the program, so the raw pointer returned stays valid.
    static plat::Ref<plat::ColorSpace> space = plat::ColorSpace::deviceRGB();
    return space.get();
}

plat::Ref<plat::Color> KXCard_KXDefaultBackgroundImage::colorAtPoint(plat::Point point) const
{
    // The far edges are outside: at width 100, x = 99.5 is white but x = 100 gives null.
    if (point.x < 0 || point.y < 0 || point.x >= size_.width || point.y >= size_.height) return nullptr;
    return plat::Color::createDeviceRGB(1, 1, 1, 1);
}

void KXCard_KXDefaultBackgroundImage::drawInCurrentNSGraphicsContextAtPoint(plat::Point point)
{
    drawInContextAtPoint(plat::currentGraphicsContext(), point);
}

void KXCard_KXDefaultBackgroundImage::drawInCurrentNSGraphicsContextInRect(const plat::Rect& rect)
{
    drawInContextInRect(plat::currentGraphicsContext(), rect);
}
