/*
 * Keeps two things apart: the image, held here, and the size in points, held by the base class.
 * Pixel queries read the image while drawing reads the size, so resizing scales the picture
 * without changing its pixel counts. Only setCGImage derives the size from the image; copying and
 * unarchiving assign the image directly.
 */
#include "platform/graphics/GraphicsImageRep.h"

namespace plat {

QUOR_DEFINE_CLASS(GraphicsImageRep, "KXCGImageImageRep", [](Class& c) { c.adopt(Coding::protocol()); })

namespace {

// The PNG type identifier, also the archive key of the PNG data.
constexpr const char* kPNGType = "public.png";

// Registered once the library is loaded, as the platform registered representation classes.
[[maybe_unused]] const bool registered = [] {
    ImageRep::registerImageRepClass(GraphicsImageRep::classObject());
    return true;
}();

} // namespace

Ref<GraphicsImageRep> GraphicsImageRep::create(Image* image)
{
    auto rep = make<GraphicsImageRep>();
    rep->setCGImage(image);
    return rep;
}

void GraphicsImageRep::setCGImage(Image* image)
{
    // Returning early keeps a size set since: a 200 by 100 image resized to 50 by 25 stays so.
    if (image == image_.get()) return;
    image_ = image;
    if (image) setSize({ double(image->width()), double(image->height()) });
}

int64_t GraphicsImageRep::pixelsWide() const { return image_ ? int64_t(image_->width()) : 0; }

int64_t GraphicsImageRep::pixelsHigh() const { return image_ ? int64_t(image_->height()) : 0; }

int64_t GraphicsImageRep::bitsPerSample() const { return image_ ? int64_t(image_->bitsPerComponent()) : 0; }

bool GraphicsImageRep::hasAlpha() const { return image_ && alphaInfoHasAlpha(image_->alphaInfo()); }

bool GraphicsImageRep::draw(GraphicsContext& context) const
{
    Size s = size();
    // The negated comparisons also reject a NaN size, which a plain <= test would let through.
    if (!image_ || !(s.width > 0.0005) || !(s.height > 0.0005)) return false;
    context.drawImage(Rect(0, 0, s.width, s.height), *image_);
    return true;
}

Ref<ImageRep> GraphicsImageRep::copy() const
{
    auto other = make<GraphicsImageRep>();
    copyAttributesTo(*other);
    // Going through setCGImage here would reset the size to the pixel size.
    other->image_ = image_;
    return other;
}

void GraphicsImageRep::encodeWithCoder(KeyedArchiver& coder) const
{
    encodeAttributesWithCoder(coder);
    if (!image_) return;
    Data png = image_->encode(ImageFileType::PNG);
    if (!png.empty()) coder.encodeBytes(png.span(), kPNGType);
}

bool GraphicsImageRep::initWithCoder(KeyedUnarchiver& coder)
{
    decodeAttributesWithCoder(coder);
    Data png = coder.decodeBytes(kPNGType);
    // The decoded image must not change the archived size.
    if (!png.empty()) image_ = Image::createWithData(png);
    // An archive without PNG data still succeeds, leaving image_ untouched.
    return true;
}

} // namespace plat
