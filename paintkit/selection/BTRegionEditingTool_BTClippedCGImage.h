// An image that shows another image only inside an outline, without copying pixels: a lifted
// region is a clipped view of the snapshot it was lifted from. It has no flat pixels of its own.
#pragma once

#include "paintkit/core/BTImage.h"
#include "platform/graphics/Path.h"

class BTRegionEditingTool_BTClippedCGImage : public plat::Object,
                                             public virtual BTCGImage,
                                             public virtual BTCocoaImage {
    QUOR_OBJECT(BTRegionEditingTool_BTClippedCGImage, plat::Object)
public:
    // `clipTransform` maps the outline into the image's own coordinates (origin at its lower-left
    // corner). Null without an image conforming to BTCGImage or a path.
    static plat::Ref<BTRegionEditingTool_BTClippedCGImage> create(
        plat::Object* image, plat::Path* clipPath, const plat::AffineTransform& clipTransform);

    plat::Object* image() const { return image_.get(); }
    plat::Path* clipPath() const { return clipPath_.get(); }
    const plat::AffineTransform& clipTransform() const { return clipTransform_; }

    // BTImage, BTCGImage: size and colour space of the image; no flat image, no colour.
    plat::Size imageSize() const override;
    plat::Ref<plat::Image> coreGraphicsImage() override { return nullptr; }
    plat::ColorSpace* coreGraphicsColorSpace() const override;
    // Clipped even-odd by the outline; a zero dimension of the image scales by 1.
    void drawInCGContextAtPoint(plat::GraphicsContext& context, plat::Point point) override;
    void drawInCGContextInRect(plat::GraphicsContext& context, const plat::Rect& rect) override;
    plat::Ref<plat::Color> colorAtPoint(plat::Point) override { return nullptr; }
    // BTCocoaImage: the same into the current graphics context.
    void drawInCurrentNSGraphicsContextAtPoint(plat::Point point) override;
    void drawInCurrentNSGraphicsContextInRect(const plat::Rect& rect) override;

    BTRegionEditingTool_BTClippedCGImage() = default;

private:
    plat::Ref<plat::Object> image_;
    plat::Ref<plat::Path> clipPath_;
    plat::AffineTransform clipTransform_;
};
