#include "paintkit/core/NSBezierPath+BTCGPath.h"
#include "paintkit/core/NSImage+BTClipping.h"

namespace {

// Both results at once, as the piece and the rest come from the same path and image. A piece that
// cannot be made is left null; false when the rest cannot be made.
bool cutOutBezierPath(plat::PlatformImage& image, const plat::BezierPath& path, bool antialiased,
    plat::Ref<plat::PlatformImage>* piece, plat::Ref<plat::PlatformImage>* rest)
{
    auto outline = BT_coreGraphicsPath(path);
    plat::FillRule rule = path.windingRule();
    plat::Size imageSize = image.size();
    plat::Rect whole(0, 0, imageSize.width, imageSize.height);

    if (piece) {
        plat::Rect bounds = plat::rectIntegral(path.bounds());
        auto cropped = plat::PlatformImage::create(bounds.size);
        if (cropped->lockFocus()) {
            plat::GraphicsContext* context = cropped->focusContext();
            context->translateCTM(-bounds.origin.x, -bounds.origin.y);
            context->setShouldAntialias(antialiased);
            context->addPath(*outline);
            if (rule == plat::FillRule::EvenOdd)
                context->eoClip();
            else
                context->clip();
            image.drawInRect(*context, whole);
            cropped->unlockFocus();
            *piece = std::move(cropped);
        }
    }
    if (rest) {
        // The whole image, then the inside of the path cleared by the path's own rule. (Clipping
        // to the path reversed within the image's rectangle leaves the inside in place when the
        // path runs clockwise or overlaps itself.)
        auto remainder = plat::PlatformImage::create(imageSize);
        if (!remainder->lockFocus()) return false;
        plat::GraphicsContext* context = remainder->focusContext();
        context->setShouldAntialias(antialiased);
        image.drawInRect(*context, whole);
        context->setBlendMode(plat::BlendMode::Clear);
        context->addPath(*outline);
        if (rule == plat::FillRule::EvenOdd)
            context->eoFillPath();
        else
            context->fillPath();
        remainder->unlockFocus();
        *rest = std::move(remainder);
    }
    return true;
}

} // namespace

plat::Ref<plat::PlatformImage> BT_imageByCroppingWithBezierPathAntialiased(
    plat::PlatformImage& image, const plat::BezierPath& path, bool antialiased)
{
    plat::Ref<plat::PlatformImage> piece;
    (void)cutOutBezierPath(image, path, antialiased, &piece, nullptr); // the piece tells
    return piece;
}

plat::Ref<plat::PlatformImage> BT_imageByCuttingOutBezierPathAntialiasedIntoImage(
    plat::PlatformImage& image, const plat::BezierPath& path, bool antialiased, plat::Ref<plat::PlatformImage>* piece)
{
    plat::Ref<plat::PlatformImage> cut, rest;
    if (!cutOutBezierPath(image, path, antialiased, piece ? &cut : nullptr, &rest)) return nullptr;
    if (piece) *piece = std::move(cut);
    return rest;
}
