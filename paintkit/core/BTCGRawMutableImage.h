// A BTCGMutableImage whose pixel bytes are also offered raw (the caller keeps the bytes alive for
// the object's life). Raw images record no undo: createImageUndoerWithDelegate answers null.
#pragma once

#include "paintkit/core/BTCGMutableImageObject.h"

class BTCGRawMutableImage : public BTCGMutableImageObject, public virtual BTRawImage, public virtual BTRawMutableImage {
    QUOR_OBJECT(BTCGRawMutableImage, BTCGMutableImageObject)
public:
    // Null without an image, a context or bytes.
    static plat::Ref<BTCGRawMutableImage> imageWithCGImageContextMutableBytes(
        plat::Image* image, plat::GraphicsContext* context, uint8_t* bytes, int64_t format, plat::ColorSpace* profile);

    plat::Ref<plat::Color> colorAtPoint(plat::Point point) override;
    plat::Ref<plat::Object> createImageUndoerWithDelegate(BTImageUndoerDelegate* delegate) override;

    // BTRawImage, BTRawMutableImage
    const uint8_t* imageBytes() const override { return bytes_; }
    // Of the current image.
    uint64_t imageBytesPerRow() const override;
    int64_t imageFormat() const override { return format_; }
    plat::ColorSpace* imageColorProfile() const override { return profile_.get(); }
    // The current image's decode array (valid until the image is next replaced), or null.
    const double* imageDecode() const override;
    void beginRawEditing() override { prepareCGEditing(); }
    uint8_t* mutableImageBytes() override { return bytes_; }
    void endRawEditing() override { finalizeCGEditing(); }

    BTCGRawMutableImage() = default;

protected:
    ~BTCGRawMutableImage() override = default;

private:
    uint8_t* bytes_ = nullptr;
    int64_t format_ = 0;
    plat::Ref<plat::ColorSpace> profile_;
};
