/*
 * Keeps an image and a context as one editable image and renews the image object once the pixels
 * may have changed. An edit, CG or Cocoa, marks the stored image stale through prepareCGEditing;
 * the next coreGraphicsImage call then builds a new object, and drawing goes through that call
 * too. finalizeCGEditing ends the edit, after which the next image built is kept. Each begin needs
 * its matching end, or later calls go on building new images.
 */
#include "paintkit/core/BTCGMutableImageObject.h"

#include "paintkit/core/BTMutableCGImageUndoer.h"
#include "paintkit/core/BTPixelFunctions.h"
#include "platform/graphics/CurrentContext.h"

QUOR_DEFINE_CLASS(BTCGMutableImageObject, "BTCGMutableImage", [](plat::Class& c) {
    c.adopt(BTCGImage::protocol());
    c.adopt(BTCocoaImage::protocol());
    c.adopt(BTCGMutableImage::protocol());
    c.adopt(BTCocoaMutableImage::protocol());
})

plat::Ref<BTCGMutableImageObject> BTCGMutableImageObject::imageWithCGImageContext(
    plat::Image* image, plat::GraphicsContext* context)
{
    auto object = plat::make<BTCGMutableImageObject>();
    if (!object->initWithCGImageContext(image, context)) return nullptr;
    return object;
}

bool BTCGMutableImageObject::initWithCGImageContext(plat::Image* image, plat::GraphicsContext* context)
{
    // Nothing is stored unless both are given, so an object from the factory has both, and the
    // other methods use them without a null test.
    if (!image || !context) return false;
    image_ = image;
    context_ = context;
    imageValid_ = true;
    return true;
}

plat::Size BTCGMutableImageObject::imageSize() const
{
    return plat::Size(double(image_->width()), double(image_->height()));
}

plat::Ref<plat::Image> BTCGMutableImageObject::coreGraphicsImage()
{
    // Two calls during an edit build two images; the first call after the end builds a third, and
    // later calls return that one.
    if (!imageValid_) {
        const plat::Image& old = *image_;
        auto fresh = plat::Image::create(old.width(), old.height(), old.bitsPerComponent(), old.bitsPerPixel(),
            old.bytesPerRow(), old.colorSpace(), old.bitmapInfo(), old.dataProvider(), old.decode(),
            old.shouldInterpolate(), old.renderingIntent());
        // If creation fails, the earlier image stays in place and is answered.
        if (fresh) image_ = std::move(fresh);
        // During an edit every call makes a fresh image.
        imageValid_ = !editing_;
    }
    return image_;
}

plat::ColorSpace* BTCGMutableImageObject::coreGraphicsColorSpace() const { return image_->colorSpace(); }

void BTCGMutableImageObject::drawInCGContextInRect(plat::GraphicsContext& context, const plat::Rect& rect)
{
    // Takes the image through coreGraphicsImage, so that drawing after an edit uses the renewed
    // object.
    if (auto image = coreGraphicsImage()) context.drawImage(rect, *image);
}

void BTCGMutableImageObject::drawInCGContextAtPoint(plat::GraphicsContext& context, plat::Point point)
{
    drawInCGContextInRect(context, plat::Rect(point, imageSize()));
}

plat::Ref<plat::Color> BTCGMutableImageObject::colorAtPoint(plat::Point point)
{
    if (!BTIsImagePoint(this, point)) return nullptr;
    return BTCopyColorFromCGImage(this, point);
}

void BTCGMutableImageObject::drawInCurrentNSGraphicsContextAtPoint(plat::Point point)
{
    if (auto* context = plat::currentGraphicsContext()) drawInCGContextAtPoint(*context, point);
}

void BTCGMutableImageObject::drawInCurrentNSGraphicsContextInRect(const plat::Rect& rect)
{
    if (auto* context = plat::currentGraphicsContext()) drawInCGContextInRect(*context, rect);
}

plat::Ref<plat::Object> BTCGMutableImageObject::createImageUndoerWithDelegate(BTImageUndoerDelegate* delegate)
{
    return BTMutableCGImageUndoer::undoerWithImageDelegate(this, delegate);
}

void BTCGMutableImageObject::prepareCGEditing()
{
    editing_ = true;
    imageValid_ = false;
}

// Leaves imageValid_ alone: the stale mark has to outlive the edit, so that the next request
// renews the image once more.
void BTCGMutableImageObject::finalizeCGEditing() { editing_ = false; }

void BTCGMutableImageObject::beginCGEditing()
{
    prepareCGEditing();
    context_->saveGState();
}

void BTCGMutableImageObject::endCGEditing()
{
    context_->restoreGState();
    finalizeCGEditing();
}

void BTCGMutableImageObject::beginCocoaEditing()
{
    prepareCGEditing();
    plat::saveCurrentGraphicsState();
    plat::setCurrentGraphicsContext(context_.get());
    context_->saveGState();
    cocoaEditing_ = true;
}

void BTCGMutableImageObject::endCocoaEditing()
{
    // Only a Cocoa begin pushed these states, so they are popped only after one; the edit itself
    // is ended in either case.
    if (cocoaEditing_) {
        context_->restoreGState();
        plat::restoreCurrentGraphicsState();
        cocoaEditing_ = false;
    }
    finalizeCGEditing();
}
