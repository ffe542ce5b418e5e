/*
 * Presents a platform image as an image representation, reading pixel dimensions, sample depth and
 * alpha from the image when asked and answering 0 or false without one. The drawing size is kept
 * apart from the image and may differ from its pixel dimensions. Archives hold the common
 * attributes and, where there is an image, its PNG data.
 */
#include "deckcore/util/graphics/KXCGImageImageRep.h"

QUOR_DEFINE_CLASS(KXCGImageImageRep, "KXCGImageImageRep", [](plat::Class& c) { c.adopt(plat::Coding::protocol()); })

namespace {

// The PNG type identifier, also the archive key of the PNG data.
constexpr const char* kPNGType = "public.png";

// Registered once the library is loaded, as the platform registered representation classes.
[[maybe_unused]] const bool registered = [] {
    KXImageRep::registerImageRepClass(KXCGImageImageRep::classObject());
    return true;
}();

} // namespace

plat::Ref<KXCGImageImageRep> KXCGImageImageRep::create(plat::Image* image)
{
    auto rep = plat::make<KXCGImageImageRep>();
    rep->setCGImage(image);
    return rep;
}

void KXCGImageImageRep::setCGImage(plat::Image* image)
{
    if (image == image_.get()) return;
    image_ = image;
    // A new image resets the size to one unit per pixel, while clearing the image leaves the last
    // size standing.
    if (image) setSize({ double(image->width()), double(image->height()) });
}

int64_t KXCGImageImageRep::pixelsWide() const { return image_ ? int64_t(image_->width()) : 0; }

int64_t KXCGImageImageRep::pixelsHigh() const { return image_ ? int64_t(image_->height()) : 0; }

int64_t KXCGImageImageRep::bitsPerSample() const { return image_ ? int64_t(image_->bitsPerComponent()) : 0; }

bool KXCGImageImageRep::hasAlpha() const { return image_ && plat::alphaInfoHasAlpha(image_->alphaInfo()); }

bool KXCGImageImageRep::draw(plat::GraphicsContext& context) const
{
    plat::Size s = size();
    if (!image_ || !(s.width > 0.0005) || !(s.height > 0.0005)) return false;
    context.drawImage(plat::Rect(0, 0, s.width, s.height), *image_);
    return true;
}

plat::Ref<KXImageRep> KXCGImageImageRep::copy() const
{
    auto other = plat::make<KXCGImageImageRep>();
    copyAttributesTo(*other);
    // The image is shared, not duplicated. It is assigned directly because setCGImage would
    // overwrite the size that was just copied.
    other->image_ = image_;
    return other;
}

void KXCGImageImageRep::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    encodeAttributesWithCoder(coder);
    if (!image_) return;
    plat::Data png = image_->encode(plat::ImageFileType::PNG);
    // Without an image, or when encoding yields nothing, the key is left out; decoding then sets
    // no image and still succeeds.
    if (!png.empty()) coder.encodeBytes(png.span(), kPNGType);
}

bool KXCGImageImageRep::initWithCoder(plat::KeyedUnarchiver& coder)
{
    decodeAttributesWithCoder(coder);
    plat::Data png = coder.decodeBytes(kPNGType);
    // The decoded image must not change the archived size.
    if (!png.empty()) image_ = plat::Image::createWithData(png);
    return true;
}
