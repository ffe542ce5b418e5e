/*
 * Sorts the pictures a transition can be given by their runtime class and compares their size with
 * a wanted one. Null and objects of other classes count as no picture at all.
 */
#include "deckcore/transition/KXTransitionImage.h"

#include "basekit/graphics/CVEPixelBuffer.h"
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

// Measuring and drawing come with the transition view; until then no image has a size.
plat::Size KXTransitionImage::sizeOf(plat::Object*) { return {}; }

bool KXTransitionImage::hasPixelSize(plat::Object* image, plat::Size size)
{
    Kind kind = kindOf(image);
    // A PlatformImage never matches, whatever its size.
    if (kind != Kind::Image && kind != Kind::PixelBuffer) return false;
    plat::Size own = sizeOf(image);
    // The margin absorbs rounding in fractional sizes: 100.004 counts as 100, 100.01 does not.
    // Both sides have to match.
    return std::abs(own.width - size.width) <= 0.005 && std::abs(own.height - size.height) <= 0.005;
}

bool KXTransitionImage::drawAtOrigin(plat::Object*, plat::GraphicsContext*) { return false; }
