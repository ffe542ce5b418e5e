// The main editable image: a bitmap context (normally a working bitmap, BTWorkingBitmap.h) seen
// through every image interface. The core wraps each editable picture in one and the tools make
// their scratch images of this class.
//
//   auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(640, 480));
//   layer->beginCGEditing();
//   layer->imageCGContext()->fillRect(...);
//   layer->endCGEditing();
//   plat::Ref<plat::Color> c = layer->colorAtPoint(plat::Point(0, 0));   // the bottom-left pixel
//
// Between edits the layer keeps one snapshot image over its pixels (coreGraphicsImage answers the
// same image until the next edit begins); during an edit every call answers a new one.
#pragma once

#include "paintkit/core/BTImage.h"
#include "platform/graphics/BitmapContext.h"

#include <limits>
#include <vector>

class BTCGBitmapLayer : public plat::Object,
                        public virtual BTCGImage,
                        public virtual BTCocoaImage,
                        public virtual BTCGMutableImage,
                        public virtual BTCocoaMutableImage,
                        public virtual BTRawImage,
                        public virtual BTRawMutableImage {
    QUOR_OBJECT(BTCGBitmapLayer, plat::Object)
public:
    // A layer over `context` (retained), which must be a bitmap context. `decode` (or null) holds
    // two values per component of the context (alpha included), copied; `format` is the
    // pixel-format code (BTUndefinedValue: the context's own layout); `profile` (or null) is kept.
    // Null when the context is not a bitmap context.
    static plat::Ref<BTCGBitmapLayer> bitmapLayerWithCGContext(
        plat::GraphicsContext* context, const double* decode, int64_t format, plat::ColorSpace* profile);
    // A layer over a new, transparent working bitmap of the size rounded up; null for sizes that
    // are not finite, 0 or less, or too large (BTWorkingBitmapPixelSize).
    static plat::Ref<BTCGBitmapLayer> workingBitmapLayerWithSize(plat::Size size);
    // Whether `image` is an editable raw image in the default format (no decode, no profile):
    // one the tools trace and paint in place.
    static bool isDefaultEditableRawImage(plat::Object* image);
    // `image` itself when it is such an image, else a new working bitmap layer of its size holding
    // it drawn at the origin; null without a drawable image or when the copy would hold more than
    // `maxPixels` pixels.
    static plat::Ref<plat::Object> editableBitmapOf(
        plat::Object* image, double maxPixels = std::numeric_limits<double>::infinity());

    plat::BitmapContext* CGContext() const { return context_.get(); }
    bool isEditing() const { return editing_; }
    // The number of decode values kept (two per component), 0 without a decode array.
    size_t imageDecodeCount() const { return decode_.size(); }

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
    // BTRawImage, BTRawMutableImage
    const uint8_t* imageBytes() const override;
    uint64_t imageBytesPerRow() const override;
    int64_t imageFormat() const override { return format_; }
    plat::ColorSpace* imageColorProfile() const override { return profile_.get(); }
    const double* imageDecode() const override { return decode_.empty() ? nullptr : decode_.data(); }
    void beginRawEditing() override;
    uint8_t* mutableImageBytes() override;
    void endRawEditing() override;

    BTCGBitmapLayer() = default;

protected:
    ~BTCGBitmapLayer() override = default;

private:
    void prepareCGEditing();
    void finalizeCGEditing();

    plat::Ref<plat::BitmapContext> context_;
    plat::Ref<plat::Image> image_;
    std::vector<double> decode_;
    int64_t format_ = 0;
    plat::Ref<plat::ColorSpace> profile_;
    bool cocoaEditing_ = false;
    bool editing_ = false;
};
