#include "deckcore/model/KXCardDefaultBackgroundImage.h"

QUOR_DEFINE_PROTOCOL(KXPlaceholderImage, "KXPlaceholderImage")

QUOR_DEFINE_CLASS(KXCard_KXDefaultBackgroundImage, "KXCard_KXDefaultBackgroundImage",
    [](plat::Class& c) { c.adopt(KXPlaceholderImage::protocol()); })

void KXCard_KXDefaultBackgroundImage::drawInContextInRect(plat::GraphicsContext* context, plat::Rect rect) const
{
    if (!context) return;
    context->saveGState();
    context->setFillColorWithColor(plat::Color::createDeviceRGB(1, 1, 1, 1).get());
    context->fillRect(rect);
    context->restoreGState();
}

plat::Ref<plat::Color> KXCard_KXDefaultBackgroundImage::colorAtPoint(plat::Point point) const
{
    if (point.x < 0 || point.y < 0 || point.x >= size_.width || point.y >= size_.height) return nullptr;
    return plat::Color::createDeviceRGB(1, 1, 1, 1);
}
