/*
 * Converts a colour into a graphics colour, an extended colour or a colour space. One function
 * does the work and fills just the outputs whose pointers are given; the BT_ accessors ask it for
 * one each and turn failure into null. A pattern colour takes its own path: one cell is rendered
 * to an image, and a new pattern is built over that image. Converted results are autoreleased, so
 * a caller who needs one beyond the pool's life must retain it.
 */
#include "paintkit/core/BTPointer.h"
#include "paintkit/core/NSColor+BTCGExtensions.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <cmath>

namespace {

void releaseExtendedColor(void* color) { CGEColorRelease(static_cast<CGEColorRef>(color)); }

// The pool owns the colour from here on; null when the wrapper cannot be made (the colour is
// then released at once).
CGEColorRef autoreleasedExtendedColor(CGEColorRef color)
{
    return static_cast<CGEColorRef>(BTPointer::autoreleasedPointerWithDisposer(color, releaseExtendedColor));
}

// Draws the cell image into one cell; the release callback drops the image.
void drawPatternCell(void* info, plat::GraphicsContext* context)
{
    auto* image = static_cast<plat::Image*>(info);
    try {
        context->saveGState();
        // Normal blending and full alpha, set inside the saved state, draw the cell as it was
        // rendered, whatever the context had set before.
        context->setBlendMode(plat::BlendMode::Normal);
        context->setAlpha(1);
        context->drawImage(plat::Rect(0, 0, double(image->width()), double(image->height())), *image);
        context->restoreGState();
    } catch (const std::exception& e) {
        plat::log("Exception was raised while drawing a pattern cell. Ignored.");
        plat::log(std::string("(") + e.what() + ")");
    }
}

// Gives back the reference that convertPatternColor takes for the extended pattern.
void releasePatternCell(void* info) { static_cast<plat::Image*>(info)->release(); }

bool convertPatternColor(
    const plat::Color& color, plat::Color** outColor, CGEColorRef* outExtendedColor, plat::ColorSpace** outSpace)
{
    plat::Ref<plat::Image> image;
    double w = 0, h = 0;
    // Rendering the cell is needed for the two colours alone; a request for just the space skips
    // it.
    if (outColor || outExtendedColor) {
        image = BTPatternImageOfColor(color);
        if (!image) return false;
        w = double(image->width());
        h = double(image->height());
    }
    plat::Ref<plat::ColorSpace> space;
    if (outColor || outSpace) {
        // No base space is given because the patterns made below are coloured: their cells bring
        // their own colours.
        space = plat::ColorSpace::createPattern(nullptr);
        if (!space) return false;
    }
    // For a coloured pattern the alpha is the one component. The cell is rendered from an opaque
    // copy, so an alpha of 0.5 counts once and does not end up as 0.25.
    const double alpha[1] = { color.alpha() };
    if (outColor) {
        // The closure holds its own reference, so the image lives as long as the pattern can still
        // draw with it.
        plat::Ref<plat::Image> held = image;
        auto pattern = plat::Pattern::create(plat::Rect(0, 0, w, h), plat::AffineTransform {}, w, h,
            plat::PatternTiling::ConstantSpacing, true,
            [held](plat::GraphicsContext& context) { drawPatternCell(held.get(), &context); });
        auto patternColor = pattern ? plat::Color::createWithPattern(space, pattern, alpha) : nullptr;
        if (!patternColor) return false;
        *outColor = plat::autoreleased(std::move(patternColor));
    }
    if (outExtendedColor) {
        image->retain(); // for the pattern, given back by its release callback
        CGEColorRef extended = CGEColorCreateUserPattern(image.get(), plat::PatternTiling::ConstantSpacing, nullptr,
            alpha, drawPatternCell, releasePatternCell, w, h, plat::Rect(0, 0, w, h));
        if (!extended) {
            image->release();
            return false;
        }
        *outExtendedColor = autoreleasedExtendedColor(extended);
        if (!*outExtendedColor) return false;
    }
    if (outSpace) *outSpace = plat::autoreleased(std::move(space));
    return true;
}

} // namespace

plat::Ref<plat::Image> BTPatternImageOfColor(const plat::Color& color)
{
    plat::Pattern* pattern = color.pattern();
    if (!pattern) return nullptr;
    const plat::Rect& bounds = pattern->bounds();
    // Sides are rounded up to whole pixels, so a cell of 10.2 × 7 gives an image of 11 × 7.
    double w = std::ceil(std::fabs(bounds.size.width)), h = std::ceil(std::fabs(bounds.size.height));
    // Written as a negated conjunction so that NaN, which fails every comparison, is refused too,
    // before the conversion to size_t.
    if (!(w >= 1 && h >= 1 && w <= 8192 && h <= 8192)) return nullptr;
    auto context = plat::BitmapContext::create(
        nullptr, size_t(w), size_t(h), 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!context) return nullptr;
    // The colour itself fills one cell, so an uncoloured pattern shows in its colour; at full
    // opacity, as the colour made over the image carries the alpha.
    auto opaque = color.copyWithAlpha(1);
    // Shifts the pattern so that the corner of its bounds falls on the image's corner: an origin
    // of (3, 2) gives a phase of (-3, -2).
    context->setPatternPhase(plat::Size(-bounds.origin.x, -bounds.origin.y));
    context->setFillColorWithColor(opaque ? opaque.get() : &color);
    context->fillRect(plat::Rect(0, 0, w, h));
    return context->createImage();
}

plat::ColorSpace* NSColor_BTCGExtensions_coreGraphicsGenericRGBColorSpace()
{
    // Made once at the first call and never released, so the pointer stays good for the whole run
    // and callers own nothing.
    static plat::ColorSpace* space = plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB).leak();
    return space;
}

plat::ColorSpace* NSColor_BTCGExtensions_coreGraphicsGenericGrayColorSpace()
{
    // Shared and kept for the whole run, like the RGB space above.
    static plat::ColorSpace* space = plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericGray).leak();
    return space;
}

plat::ColorSpace* NSColor_BTCGExtensions_coreGraphicsColorSpaceForColorSpace(plat::ColorSpace* space)
{
    // Pattern spaces are turned away because pattern colours are converted on their own path; the
    // null makes the general conversion answer false.
    if (!space || space->model() == plat::ColorSpaceModel::Pattern) return nullptr;
    return space;
}

// The outputs count only when the answer is true: for a pattern, outColor may already be written
// when making the extended colour fails.
bool NSColor_BTCGExtensions_getCoreGraphicsColorCoreGraphicsExtendedColorCoreGraphicsColorSpace(
    const plat::Color& color, plat::Color** outColor, CGEColorRef* outExtendedColor, plat::ColorSpace** outSpace)
{
    if (color.pattern()) return convertPatternColor(color, outColor, outExtendedColor, outSpace);
    plat::ColorSpace* space = NSColor_BTCGExtensions_coreGraphicsColorSpaceForColorSpace(color.colorSpace());
    if (!space) return false;
    if (outColor || outExtendedColor) {
        // A colour without components cannot be converted, but its space can still be had by
        // asking for that alone.
        if (color.numberOfComponents() == 0) return false;
        // Colours are immutable: the colour is its own graphics colour.
        plat::Ref<plat::Color> same(const_cast<plat::Color*>(&color));
        if (outExtendedColor) {
            CGEColorRef extended = CGEColorCreateWithCGColor(same.get());
            if (!extended) return false;
            *outExtendedColor = autoreleasedExtendedColor(extended);
            if (!*outExtendedColor) return false;
        }
        if (outColor) *outColor = plat::autoreleased(std::move(same));
    }
    // The space belongs to the colour; the autoreleased reference lets the caller use it even if
    // the colour goes first.
    if (outSpace) *outSpace = plat::autoreleased(plat::Ref<plat::ColorSpace>(space));
    return true;
}

plat::Color* BT_coreGraphicsColor(const plat::Color& color)
{
    plat::Color* result = nullptr;
    // The condition is evaluated before either branch, so result has been filled by the time it is
    // read.
    return NSColor_BTCGExtensions_getCoreGraphicsColorCoreGraphicsExtendedColorCoreGraphicsColorSpace(
               color, &result, nullptr, nullptr)
        ? result
        : nullptr;
}

plat::ColorSpace* BT_coreGraphicsColorSpace(const plat::Color& color)
{
    plat::ColorSpace* result = nullptr;
    return NSColor_BTCGExtensions_getCoreGraphicsColorCoreGraphicsExtendedColorCoreGraphicsColorSpace(
               color, nullptr, nullptr, &result)
        ? result
        : nullptr;
}

CGEColorRef BT_coreGraphicsExtendedColor(const plat::Color& color)
{
    // A colour class of a higher layer (the core's gradient colour) answers it itself.
    static const plat::Sel answeredByClass("BT_coreGraphicsExtendedColor");
    if (color.isa().respondsTo(answeredByClass)) {
        plat::Value answer = const_cast<plat::Color&>(color).perform(answeredByClass);
        // An answer that is not a BTPointer gives null; there is no falling back to the general
        // conversion once the class has taken the question.
        auto* owner = answer.asObject<BTPointer>();
        if (!owner) return nullptr;
        // However the class made its answer, it lives until the pool drains.
        plat::autoreleased(plat::Ref<BTPointer>(owner));
        return static_cast<CGEColorRef>(owner->pointer());
    }
    CGEColorRef result = nullptr;
    return NSColor_BTCGExtensions_getCoreGraphicsColorCoreGraphicsExtendedColorCoreGraphicsColorSpace(
               color, nullptr, &result, nullptr)
        ? result
        : nullptr;
}
