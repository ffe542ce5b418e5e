// Image representations that the rendering layers put into platform images.
//
// KXCoreGraphicsImageRep wraps a graphics-layer image, so that images the system makes itself
// (filter output, converted picture representations) can live inside a platform image. It is
// immutable: a copy is the representation itself. A size set with setSize stretches the image.
// It archives as its attributes plus the image's PNG under "public.png"; an archive without
// (readable) PNG data gives a representation without an image, which draws nothing.
//
// KXSemiTransparentImageRep draws another platform image at a fixed opacity (the player's drag
// images). It is never archived: decoding one fails.
#pragma once

#include "platform/foundation/Coding.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageRep.h"
#include "platform/graphics/PlatformImage.h"

class KXCoreGraphicsImageRep : public plat::ImageRep, public plat::Coding {
    QUOR_OBJECT(KXCoreGraphicsImageRep, plat::ImageRep)
public:
    // Size (one point per pixel), pixel size, bits per sample, alpha, opaqueness and colour-space
    // name come from the image. Null image: a representation without one.
    static plat::Ref<KXCoreGraphicsImageRep> create(plat::Image* image);

    plat::Image* coreGraphicsImage() const { return image_.get(); }

    // False without an image or when it has no width or height.
    bool draw(plat::GraphicsContext& context) const override;
    plat::Ref<plat::ImageRep> copy() const override;

    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
    bool initWithCoder(plat::KeyedUnarchiver& coder) override;

    KXCoreGraphicsImageRep() = default;

protected:
    ~KXCoreGraphicsImageRep() override = default;

private:
    plat::Ref<plat::Image> image_;
};

class KXSemiTransparentImageRep : public plat::ImageRep, public plat::Coding {
    QUOR_OBJECT(KXSemiTransparentImageRep, plat::ImageRep)
public:
    // The opacity is taken between 0 and 1 (NaN as 0); with an image the size is the image's.
    static plat::Ref<KXSemiTransparentImageRep> create(plat::PlatformImage* image, float opacity);

    plat::PlatformImage* image() const { return image_.get(); }
    float opacity() const { return opacity_; }

    // The image at (0, 0) at its size, source-over at the opacity; true.
    bool draw(plat::GraphicsContext& context) const override;
    plat::Ref<plat::ImageRep> copy() const override;

    void encodeWithCoder(plat::KeyedArchiver&) const override { }
    bool initWithCoder(plat::KeyedUnarchiver&) override { return false; }

    KXSemiTransparentImageRep() = default;

protected:
    ~KXSemiTransparentImageRep() override = default;

private:
    plat::Ref<plat::PlatformImage> image_;
    float opacity_ = 1;
};
