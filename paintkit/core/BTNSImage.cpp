/*
 * Adapts a platform image to the drawing and editing interfaces. Draws at a point or in the
 * current context all end in drawInCGContextInRect; an edit keeps the focus context from begin to
 * end.
 */
#include "paintkit/core/BTNSImage.h"

#include "paintkit/core/BTMutableCGImageUndoer.h"
#include "paintkit/core/BTPixelFunctions.h"
#include "platform/graphics/CurrentContext.h"

QUOR_DEFINE_CLASS(BTNSImage, "BTNSImage", [](plat::Class& c) {
    c.adopt(BTCocoaImage::protocol());
    c.adopt(BTCocoaMutableImage::protocol());
    c.adopt(BTCGImage::protocol());
    c.adopt(BTCGMutableImage::protocol());
})

plat::Ref<BTNSImage> BTNSImage::imageWithNSImage(plat::PlatformImage* image)
{
    if (!image) return nullptr;
    auto object = plat::make<BTNSImage>();
    object->image_ = image;
    return object;
}

void BTNSImage::drawInCGContextInRect(plat::GraphicsContext& context, const plat::Rect& rect)
{
    // The platform image draws source-over at full opacity, the caller's state kept.
    image_->drawInRect(context, rect);
}

void BTNSImage::drawInCGContextAtPoint(plat::GraphicsContext& context, plat::Point point)
{
    // Drawn at its own size: a 30 × 40 image at (10, 20) reaches (40, 60).
    drawInCGContextInRect(context, plat::Rect(point, image_->size()));
}

plat::Ref<plat::Color> BTNSImage::colorAtPoint(plat::Point point)
{
    if (!BTIsImagePoint(this, point)) return nullptr;
    return BTCopyColorFromCGImage(this, point);
}

void BTNSImage::drawInCurrentNSGraphicsContextAtPoint(plat::Point point)
{
    if (auto* context = plat::currentGraphicsContext()) drawInCGContextAtPoint(*context, point);
}

void BTNSImage::drawInCurrentNSGraphicsContextInRect(const plat::Rect& rect)
{
    if (auto* context = plat::currentGraphicsContext()) drawInCGContextInRect(*context, rect);
}

plat::Ref<plat::Object> BTNSImage::createImageUndoerWithDelegate(BTImageUndoerDelegate* delegate)
{
    // As this image is not a BTCGBitmapLayer, the undoer takes its snapshots by drawing it, and a
    // group copies it whole.
    return BTMutableCGImageUndoer::undoerWithImageDelegate(this, delegate);
}

void BTNSImage::beginCGEditing()
{
    // A repeated begin keeps the first lock, so a single end releases it.
    if (focusContext_) return;
    if (image_->lockFocus()) focusContext_ = image_->focusContext();
}

void BTNSImage::endCGEditing()
{
    // Also null after a failed lock, so unlockFocus runs only after a lock that succeeded.
    if (!focusContext_) return;
    focusContext_ = nullptr;
    image_->unlockFocus();
}
