/*
 * Draws another image through an outline each time it is asked, holding the image, the path and a
 * transform but no pixels. Size and colour space come straight from the wrapped image. The four
 * drawing calls all end in drawInCGContextInRect: the point forms build a rectangle of the image's
 * own size, and the current-context forms first look up the context.
 */
#include "paintkit/selection/BTRegionEditingTool_BTClippedCGImage.h"

#include "platform/graphics/CurrentContext.h"

QUOR_DEFINE_CLASS(BTRegionEditingTool_BTClippedCGImage, "BTRegionEditingTool_BTClippedCGImage", [](plat::Class& c) {
    c.adopt(BTCGImage::protocol());
    c.adopt(BTCocoaImage::protocol());
})

plat::Ref<BTRegionEditingTool_BTClippedCGImage> BTRegionEditingTool_BTClippedCGImage::create(
    plat::Object* image, plat::Path* clipPath, const plat::AffineTransform& clipTransform)
{
    // The other methods dereference the query on image_ unchecked, so an image without BTCGImage
    // has to be turned away here.
    if (!plat::query<BTCGImage>(image) || !clipPath) return nullptr;
    auto clipped = plat::make<BTRegionEditingTool_BTClippedCGImage>();
    clipped->image_ = image;
    // A copy, so a path the caller goes on editing does not change the outline.
    clipped->clipPath_ = clipPath->copy();
    clipped->clipTransform_ = clipTransform;
    return clipped;
}

plat::Size BTRegionEditingTool_BTClippedCGImage::imageSize() const
{
    return plat::query<BTCGImage>(image_.get())->imageSize();
}

plat::ColorSpace* BTRegionEditingTool_BTClippedCGImage::coreGraphicsColorSpace() const
{
    return plat::query<BTCGImage>(image_.get())->coreGraphicsColorSpace();
}

void BTRegionEditingTool_BTClippedCGImage::drawInCGContextInRect(plat::GraphicsContext& context, const plat::Rect& rect)
{
    auto* drawable = plat::query<BTCGImage>(image_.get());
    const plat::Size size = drawable->imageSize();
    auto factor = [](double target, double source) { return source != 0 ? target / source : 1.0; };

    context.saveGState();
    // Drops a path left over in the context, which eoClip would otherwise take as part of the
    // outline.
    context.beginPath();
    // This inner save undoes only the outline's transforms, so the image is drawn in the caller's
    // coordinates; the outer one undoes the clip.
    context.saveGState();
    // The outline goes into the image's coordinates, then onto the rectangle as the image does.
    context.concatCTM(clipTransform_);
    context.translateCTM(rect.origin.x, rect.origin.y);
    context.scaleCTM(factor(rect.size.width, size.width), factor(rect.size.height, size.height));
    context.addPath(*clipPath_);
    context.restoreGState(); // the path stays where it was added
    // Even-odd: a subpath inside another cuts a hole, whichever way either runs.
    context.eoClip();
    drawable->drawInCGContextInRect(context, rect);
    context.restoreGState();
}

void BTRegionEditingTool_BTClippedCGImage::drawInCGContextAtPoint(plat::GraphicsContext& context, plat::Point point)
{
    drawInCGContextInRect(context, plat::Rect(point, imageSize()));
}

void BTRegionEditingTool_BTClippedCGImage::drawInCurrentNSGraphicsContextInRect(const plat::Rect& rect)
{
    if (plat::GraphicsContext* context = plat::currentGraphicsContext()) drawInCGContextInRect(*context, rect);
}

void BTRegionEditingTool_BTClippedCGImage::drawInCurrentNSGraphicsContextAtPoint(plat::Point point)
{
    drawInCurrentNSGraphicsContextInRect(plat::Rect(point, imageSize()));
}
