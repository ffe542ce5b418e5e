// An editable image over a platform image. Edits of either kind lock the focus on the platform
// image (PlatformImage::lockFocus), so afterwards the image holds a bitmap of what it showed plus
// what was drawn. It answers no image of its pixels; colours are read by drawing.
#pragma once

#include "paintkit/core/BTImage.h"
#include "platform/graphics/PlatformImage.h"

class BTNSImage : public plat::Object,
                  public virtual BTCocoaImage,
                  public virtual BTCocoaMutableImage,
                  public virtual BTCGImage,
                  public virtual BTCGMutableImage {
    QUOR_OBJECT(BTNSImage, plat::Object)
public:
    // Null without an image.
    static plat::Ref<BTNSImage> imageWithNSImage(plat::PlatformImage* image);

    plat::PlatformImage* NSImage() const { return image_.get(); }

    plat::Size imageSize() const override { return image_->size(); }
    plat::Ref<plat::Image> coreGraphicsImage() override { return nullptr; }
    plat::ColorSpace* coreGraphicsColorSpace() const override { return nullptr; }
    void drawInCGContextAtPoint(plat::GraphicsContext& context, plat::Point point) override;
    void drawInCGContextInRect(plat::GraphicsContext& context, const plat::Rect& rect) override;
    plat::Ref<plat::Color> colorAtPoint(plat::Point point) override;
    void drawInCurrentNSGraphicsContextAtPoint(plat::Point point) override;
    void drawInCurrentNSGraphicsContextInRect(const plat::Rect& rect) override;
    plat::Ref<plat::Object> createImageUndoerWithDelegate(BTImageUndoerDelegate* delegate) override;
    // Both kinds of edit lock the focus; the context is null when the focus could not be locked
    // (an image without a drawable size), and drawing then goes nowhere.
    void beginCGEditing() override;
    plat::GraphicsContext* imageCGContext() const override { return focusContext_.get(); }
    void endCGEditing() override;
    void beginCocoaEditing() override { beginCGEditing(); }
    void endCocoaEditing() override { endCGEditing(); }

    BTNSImage() = default;

protected:
    ~BTNSImage() override = default;

private:
    plat::Ref<plat::PlatformImage> image_;
    plat::Ref<plat::GraphicsContext> focusContext_;
};
