/*
 * Wraps graphics-layer and platform images as image representations. create copies what the image
 * tells about itself into the representation's attributes, and draw paints the image within a
 * saved graphics state. encodeWithCoder and initWithCoder handle the attributes first and then the
 * PNG bytes under one key, so a change to one needs the same change in the other.
 */
#include "deckcore/render/KXCoreGraphicsImageRep.h"

#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"

#include <cmath>
#include <cstdio>

QUOR_DEFINE_CLASS(
    KXCoreGraphicsImageRep, "KXCoreGraphicsImageRep", [](plat::Class& c) { c.adopt(plat::Coding::protocol()); })
QUOR_DEFINE_CLASS(
    KXSemiTransparentImageRep, "KXSemiTransparentImageRep", [](plat::Class& c) { c.adopt(plat::Coding::protocol()); })

namespace {

// The PNG type identifier, the key of the PNG data.
constexpr const char* kPNGType = "public.png";

// An alpha info past the known ones is reported and taken as opaque.
bool alphaOfImage(const plat::Image& image)
{
    plat::ImageAlphaInfo info = image.alphaInfo();
    if (uint32_t(info) > uint32_t(plat::ImageAlphaInfo::Only)) {
        std::fputs("Invalid / unsupported image alpha info.\n", stderr);
        return false;
    }
    return plat::alphaInfoHasAlpha(info);
}

// The device spaces are shared instances, so identity tells them apart.
const char* colorSpaceNameOfImage(const plat::Image& image)
{
    // Spaces are compared by address, so a missing space, or an equal one that is another
    // instance, ends up with the calibrated RGB name.
    const plat::ColorSpace* space = image.colorSpace();
    if (space && space == plat::ColorSpace::deviceRGB().get()) return plat::DeviceRGBColorSpace;
    if (space && space == plat::ColorSpace::deviceGray().get()) return plat::DeviceWhiteColorSpace;
    if (space && space == plat::ColorSpace::deviceCMYK().get()) return plat::DeviceCMYKColorSpace;
    return plat::CalibratedRGBColorSpace;
}

} // namespace

plat::Ref<KXCoreGraphicsImageRep> KXCoreGraphicsImageRep::create(plat::Image* image)
{
    auto rep = plat::make<KXCoreGraphicsImageRep>();
    rep->image_ = image;
    if (!image) return rep;
    const auto width = int64_t(image->width()), height = int64_t(image->height());
    const bool alpha = alphaOfImage(*image);
    rep->setSize({ double(width), double(height) });
    rep->setAlpha(alpha);
    rep->setOpaque(!alpha);
    rep->setColorSpaceName(colorSpaceNameOfImage(*image));
    rep->setBitsPerSample(int64_t(image->bitsPerComponent()));
    rep->setPixelsWide(width);
    rep->setPixelsHigh(height);
    return rep;
}

bool KXCoreGraphicsImageRep::draw(plat::GraphicsContext& context) const
{
    if (!image_ || image_->width() == 0 || image_->height() == 0) return false;
    // The zero test above guards the divisions below. A 200 by 100 pixel image whose size was set
    // to 100 by 100 is scaled by 0.5 across and 1 down.
    const double width = double(image_->width()), height = double(image_->height());
    const plat::Size s = size();
    context.saveGState();
    // A size set after creation stretches the pixels onto it.
    context.scaleCTM(s.width / width, s.height / height);
    context.drawImage({ 0, 0, width, height }, *image_);
    context.restoreGState();
    return true;
}

plat::Ref<plat::ImageRep> KXCoreGraphicsImageRep::copy() const
{
    // The const_cast lets a const method hand out a counted reference to itself. Original and copy
    // are one object, so a size set on one shows in the other.
    return plat::Ref<plat::ImageRep>(const_cast<KXCoreGraphicsImageRep*>(this));
}

void KXCoreGraphicsImageRep::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    encodeAttributesWithCoder(coder);
    if (!image_) return;
    plat::Data png = image_->encode(plat::ImageFileType::PNG);
    // When encoding gives no bytes the key is left out, and decoding then ends without an image.
    if (!png.empty()) coder.encodeBytes(png.span(), kPNGType);
}

bool KXCoreGraphicsImageRep::initWithCoder(plat::KeyedUnarchiver& coder)
{
    decodeAttributesWithCoder(coder);
    plat::Data png = coder.decodeBytes(kPNGType);
    // Bytes that are no PNG leave the representation without an image.
    if (!png.empty() && plat::Image::fileTypeOfData(png) == plat::ImageFileType::PNG)
        image_ = plat::Image::createWithData(png);
    // The answer is true even without an image, so a missing picture does not make the decoding
    // fail.
    return true;
}

plat::Ref<KXSemiTransparentImageRep> KXSemiTransparentImageRep::create(plat::PlatformImage* image, float opacity)
{
    auto rep = plat::make<KXSemiTransparentImageRep>();
    rep->image_ = image;
    // An opacity of 1.5 becomes 1 and one of -0.2 becomes 0.
    rep->opacity_ = std::isnan(opacity) ? 0.0f : std::fmin(1.0f, std::fmax(0.0f, opacity));
    if (image) rep->setSize(image->size());
    return rep;
}

bool KXSemiTransparentImageRep::draw(plat::GraphicsContext& context) const
{
    // Having no image counts as drawn here, whereas KXCoreGraphicsImageRep answers false.
    if (!image_) return true;
    context.saveGState();
    // Multiplying keeps the alpha already in force: opacity 0.5 in a context at 0.5 draws at 0.25.
    context.setAlpha(context.alpha() * opacity_);
    context.setBlendMode(plat::BlendMode::Normal);
    image_->drawInRect(context, { { 0, 0 }, image_->size() });
    context.restoreGState();
    return true;
}

plat::Ref<plat::ImageRep> KXSemiTransparentImageRep::copy() const
{
    return plat::Ref<plat::ImageRep>(const_cast<KXSemiTransparentImageRep*>(this));
}
