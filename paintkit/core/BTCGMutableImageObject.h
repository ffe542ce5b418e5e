// An editable image over an image and a context that draws into the pixels the image reads, for
// hosts outside the library that keep their own pixels. After each edit it answers a new image
// object (consumers that cache decoded images per object then see the new pixels) and the same
// one between edits.
//
// The class is registered as "BTCGMutableImage"; its C++ name differs from the interface of that
// name, which tools ask for.
#pragma once

#include "paintkit/core/BTImage.h"

class BTCGMutableImageObject : public plat::Object,
                               public virtual BTCGImage,
                               public virtual BTCocoaImage,
                               public virtual BTCGMutableImage,
                               public virtual BTCocoaMutableImage {
    QUOR_OBJECT(BTCGMutableImageObject, plat::Object)
public:
    // Null without an image or a context.
    static plat::Ref<BTCGMutableImageObject> imageWithCGImageContext(
        plat::Image* image, plat::GraphicsContext* context);

    // BTImage
    plat::Size imageSize() const override;
    // BTCGImage
    plat::Ref<plat::Image> coreGraphicsImage() override;
    plat::ColorSpace* coreGraphicsColorSpace() const override;
    void drawInCGContextAtPoint(plat::GraphicsContext& context, plat::Point point) override;
    void drawInCGContextInRect(plat::GraphicsContext& context, const plat::Rect& rect) override;
    plat::Ref<plat::Color> colorAtPoint(plat::Point point) override;
    // BTCocoaImage
    void drawInCurrentNSGraphicsContextAtPoint(plat::Point point) override;
    void drawInCurrentNSGraphicsContextInRect(const plat::Rect& rect) override;
    // BTMutableImage
    plat::Ref<plat::Object> createImageUndoerWithDelegate(BTImageUndoerDelegate* delegate) override;
    // BTCGMutableImage
    void beginCGEditing() override;
    plat::GraphicsContext* imageCGContext() const override { return context_.get(); }
    void endCGEditing() override;
    // BTCocoaMutableImage
    void beginCocoaEditing() override;
    void endCocoaEditing() override;

    BTCGMutableImageObject() = default;

protected:
    ~BTCGMutableImageObject() override = default;
    bool initWithCGImageContext(plat::Image* image, plat::GraphicsContext* context);
    void prepareCGEditing();
    void finalizeCGEditing();

private:
    plat::Ref<plat::Image> image_;
    plat::Ref<plat::GraphicsContext> context_;
    bool imageValid_ = false;
    bool cocoaEditing_ = false;
    bool editing_ = false;
};
