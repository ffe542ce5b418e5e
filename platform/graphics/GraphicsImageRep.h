// A representation over a graphics-layer image (what the platform called a Quartz image; its
// class was NSCGImageRep, registered here under the core's older name, which archives carry). Its
// size in points starts as the image's pixel size; it draws the image into that size.
//
// Archived (Coding) as the representation's attributes plus the image as PNG data under
// "public.png"; unarchived, the PNG's first image. An image that cannot be written as PNG is left
// out, and such an archive reads back without an image.
#pragma once

#include "platform/foundation/Coding.h"
#include "platform/graphics/ImageRep.h"

namespace plat {

class GraphicsImageRep : public ImageRep, public Coding {
    QUOR_OBJECT(GraphicsImageRep, ImageRep)
public:
    // `image` may be null (a representation without an image).
    static Ref<GraphicsImageRep> create(Image* image);

    Image* cgImage() const { return image_.get(); }
    // The same image again changes nothing; another one also takes its pixel size as the size
    // (null leaves the size as it was).
    void setCGImage(Image* image);

    // The image's width, height and bits per component; 0 without an image.
    int64_t pixelsWide() const override;
    int64_t pixelsHigh() const override;
    int64_t bitsPerSample() const override;
    // Whether the image's alpha information says it has alpha (premultiplied or straight, first
    // or last, or alpha alone).
    bool hasAlpha() const override;

    // Draws the image into (0, 0, width, height); false without an image or when the width or
    // height is 0.0005 or less.
    bool draw(GraphicsContext& context) const override;
    // A new representation sharing the image.
    Ref<ImageRep> copy() const override;

    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

    GraphicsImageRep() = default;

protected:
    ~GraphicsImageRep() override = default;

private:
    Ref<Image> image_;
};

} // namespace plat
