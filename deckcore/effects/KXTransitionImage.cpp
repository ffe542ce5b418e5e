/*
 * Sorts an object into one of three image kinds by runtime casts, then measures or draws it
 * according to that kind. kindOf is the gate for the rest: the static casts in sizeOf and
 * drawAtOrigin hold only because the kind was established just before. A platform image draws
 * itself, while a pixel buffer is first wrapped as a Quartz image and then takes the same path as
 * one. Nothing is remembered between calls.
 */
#include "deckcore/effects/KXTransitionImage.h"

#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"

#include <cmath>

KXTransitionImage::Kind KXTransitionImage::kindOf(plat::Object* image)
{
    if (!image) return Kind::None;
    if (plat::objectCast<plat::PlatformImage>(image)) return Kind::PlatformImage;
    if (plat::objectCast<plat::Image>(image)) return Kind::Image;
    if (plat::objectCast<CVEPixelBuffer>(image)) return Kind::PixelBuffer;
    return Kind::None;
}

plat::Size KXTransitionImage::sizeOf(plat::Object* image)
{
    switch (kindOf(image)) {
    case Kind::PlatformImage:
        return static_cast<plat::PlatformImage*>(image)->size();
    case Kind::Image: {
        auto* quartz = static_cast<plat::Image*>(image);
        return { double(quartz->width()), double(quartz->height()) };
    }
    case Kind::PixelBuffer: {
        auto* buffer = static_cast<CVEPixelBuffer*>(image);
        return { double(buffer->width()), double(buffer->height()) };
    }
    case Kind::None:
        break;
    }
    return {};
}

// Both sides must match: for a width of 1920, 1920.004 passes and 1920.01 does not. A NaN side
// fails the comparison and so never matches.
bool KXTransitionImage::hasPixelSize(plat::Object* image, plat::Size size)
{
    Kind kind = kindOf(image);
    if (kind != Kind::Image && kind != Kind::PixelBuffer) return false;
    plat::Size own = sizeOf(image);
    return std::abs(own.width - size.width) <= 0.005 && std::abs(own.height - size.height) <= 0.005;
}

bool KXTransitionImage::drawAtOrigin(plat::Object* image, plat::GraphicsContext* context)
{
    if (!context) return false;
    plat::Ref<plat::Image> quartz;
    switch (kindOf(image)) {
    case Kind::None:
        return false;
    case Kind::PlatformImage: {
        auto* platformImage = static_cast<plat::PlatformImage*>(image);
        plat::Size size = platformImage->size();
        // Written as negated comparisons so that a NaN side is refused along with zero and
        // negative ones.
        if (!(size.width > 0) || !(size.height > 0)) return false;
        // The saved state confines the blend mode and opacity to this picture; the caller's
        // transform still applies, which is how scaledImage scales it.
        context->saveGState();
        context->setBlendMode(plat::BlendMode::Normal);
        context->setAlpha(1);
        bool drawn = platformImage->drawInRect(*context, plat::Rect(0, 0, size.width, size.height));
        context->restoreGState();
        return drawn;
    }
    case Kind::Image:
        quartz = static_cast<plat::Image*>(image);
        break;
    case Kind::PixelBuffer:
        quartz = CGEImageCreateWithPixelBuffer(static_cast<CVEPixelBuffer*>(image), CVEPixelBuffer::LockReadOnly,
            nullptr, true, plat::RenderingIntent::Default);
        break;
    }
    // Also catches a pixel buffer that could not be wrapped.
    if (!quartz || quartz->width() == 0 || quartz->height() == 0) return false;
    context->saveGState();
    context->setBlendMode(plat::BlendMode::Normal);
    context->setAlpha(1);
    context->drawImage(plat::Rect(0, 0, double(quartz->width()), double(quartz->height())), *quartz);
    context->restoreGState();
    return true;
}
