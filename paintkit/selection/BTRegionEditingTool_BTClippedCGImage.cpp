#include "paintkit/selection/BTRegionEditingTool_BTClippedCGImage.h"

QUOR_DEFINE_CLASS(BTRegionEditingTool_BTClippedCGImage, "BTRegionEditingTool_BTClippedCGImage", [](plat::Class& c) {
    c.adopt(BTCGImage::protocol());
    c.adopt(BTCocoaImage::protocol());
})

plat::Ref<BTRegionEditingTool_BTClippedCGImage> BTRegionEditingTool_BTClippedCGImage::create(
    plat::Object* image, plat::Path* clipPath, const plat::AffineTransform& clipTransform)
{
    if (!plat::query<BTCGImage>(image) || !clipPath) return nullptr;
    auto clipped = plat::make<BTRegionEditingTool_BTClippedCGImage>();
    clipped->image_ = image;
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

void BTRegionEditingTool_BTClippedCGImage::drawInCGContextAtPoint(plat::GraphicsContext&, plat::Point) { }
void BTRegionEditingTool_BTClippedCGImage::drawInCGContextInRect(plat::GraphicsContext&, const plat::Rect&) { }
void BTRegionEditingTool_BTClippedCGImage::drawInCurrentNSGraphicsContextAtPoint(plat::Point) { }
void BTRegionEditingTool_BTClippedCGImage::drawInCurrentNSGraphicsContextInRect(const plat::Rect&) { }
