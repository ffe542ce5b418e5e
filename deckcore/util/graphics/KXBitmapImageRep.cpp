/*
 * Keeps a bitmap as one pixel buffer with its row layout and converts it from and to encoded image
 * files. Decoding first checks that the file is complete, then builds the bitmap through the same
 * checked creation as any other and copies the decoded rows into it. Encoding and drawing go the
 * other way and wrap the bitmap as a platform image first, so a bitmap that cannot be wrapped can
 * be neither written nor drawn. Failures are reported as null, empty data or false.
 */
#include "deckcore/util/graphics/KXBitmapImageRep.h"

#include "deckcore/util/graphics/KXImageFileIntegrity.h"
#include "deckcore/util/graphics/NSBitmapImageRep+KXExtensions.h"

#include <algorithm>
#include <cstring>
#include <new>

QUOR_DEFINE_CLASS(KXBitmapImageRep, "KXBitmapImageRep")

namespace {

// The most pixel memory one bitmap may take.
constexpr int64_t kMaxBytes = int64_t(1) << 30;

} // namespace

plat::Ref<KXBitmapImageRep> KXBitmapImageRep::create(int64_t pixelsWide, int64_t pixelsHigh, int64_t bitsPerSample,
    int64_t samplesPerPixel, bool hasAlpha, bool isPlanar, const std::string& colorSpaceName, uint32_t bitmapFormat,
    int64_t bytesPerRow, int64_t bitsPerPixel)
{
    // Planar layouts are refused because there is a single buffer with one row stride.
    if (pixelsWide <= 0 || pixelsHigh <= 0 || isPlanar) return {};
    bool floating = bitmapFormat & KXFloatingPointSamplesBitmapFormat;
    bool bitsOK = floating
        ? bitsPerSample == 32
        : (bitsPerSample == 1 || bitsPerSample == 2 || bitsPerSample == 4 || bitsPerSample == 8 || bitsPerSample == 16);
    if (!bitsOK || samplesPerPixel < 1 || samplesPerPixel > 5 || (hasAlpha && samplesPerPixel < 2)) return {};
    // Zero means tightly packed: 3 samples of 8 bits give 24. A given value may be larger, such as
    // 32 for the same samples with padding, but not smaller.
    if (bitsPerPixel == 0) bitsPerPixel = bitsPerSample * samplesPerPixel;
    if (bitsPerPixel < bitsPerSample * samplesPerPixel || bitsPerPixel > 256) return {};
    // Large widths are refused before any product can overflow.
    if (pixelsWide > kMaxBytes || pixelsHigh > kMaxBytes) return {};
    // Rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. With at most 2^30
    // pixels of at most 256 bits, the product stays far inside 64 bits.
    int64_t leastRow = (pixelsWide * bitsPerPixel + 7) / 8;
    if (bytesPerRow == 0) bytesPerRow = leastRow;
    // Dividing the limit by the height bounds the whole buffer without multiplying: with 1024
    // rows, a row may take at most 2^20 bytes.
    if (bytesPerRow < leastRow || bytesPerRow > kMaxBytes || bytesPerRow > kMaxBytes / pixelsHigh) return {};
    auto rep = plat::make<KXBitmapImageRep>();
    size_t count = size_t(bytesPerRow * pixelsHigh);
    // The empty parentheses zero the buffer, so a new bitmap starts with every sample 0. A failed
    // allocation gives null here instead of an exception.
    rep->pixels_.reset(new (std::nothrow) uint8_t[count]());
    if (!rep->pixels_) return {};
    rep->samplesPerPixel_ = samplesPerPixel;
    rep->bitsPerPixel_ = bitsPerPixel;
    rep->bytesPerRow_ = bytesPerRow;
    rep->bitmapFormat_ = bitmapFormat;
    rep->setPixelsWide(pixelsWide);
    rep->setPixelsHigh(pixelsHigh);
    rep->setBitsPerSample(bitsPerSample);
    rep->setAlpha(hasAlpha);
    rep->setOpaque(!hasAlpha);
    rep->setColorSpaceName(colorSpaceName);
    rep->setSize({ double(pixelsWide), double(pixelsHigh) });
    return rep;
}

plat::Ref<KXBitmapImageRep> KXBitmapImageRep::createWithData(const plat::Data& fileBytes, plat::Error* error)
{
    std::string missing;
    if (!quorImageFileIsComplete(fileBytes, &missing)) {
        plat::setError(error,
            plat::Error(plat::CocoaErrorDomain, plat::FileReadCorruptFileError,
                "The image could not be decoded: " + missing + "."));
        return {};
    }
    auto image = plat::Image::createWithData(fileBytes, error);
    if (!image) return {};
    // The graphics layer decodes into 8-bit RGB or RGBA rows with straight alpha.
    bool alpha = plat::alphaInfoHasAlpha(image->alphaInfo());
    // The decoder's own row stride and bits per pixel are passed on, so both buffers have the same
    // layout and the rows can be copied as one block, padding included.
    auto rep = create(int64_t(image->width()), int64_t(image->height()), 8, alpha ? 4 : 3, alpha, false,
        KXDeviceRGBColorSpace, alpha ? uint32_t(KXAlphaNonpremultipliedBitmapFormat) : 0u,
        int64_t(image->bytesPerRow()), int64_t(image->bitsPerPixel()));
    plat::Data pixels = image->dataProvider()->copyData();
    // A null bitmap must be tested first, since the size test uses it. Fewer decoded bytes than
    // the buffer holds would make the copy read past their end.
    if (!rep || image->bitsPerComponent() != 8 || pixels.size() < rep->byteCount()) {
        plat::setError(error,
            plat::Error(plat::CocoaErrorDomain, plat::FileReadCorruptFileError, "The image could not be decoded."));
        return {};
    }
    std::memcpy(rep->bitmapData(), pixels.bytes(), rep->byteCount());
    return rep;
}

plat::Data KXBitmapImageRep::representationUsingType(
    KXBitmapImageFileType type, const plat::Dictionary& properties, plat::Error* error) const
{
    plat::ImageFileType fileType;
    switch (type) {
    case KXBitmapImageFileType::PNG:
        fileType = plat::ImageFileType::PNG;
        break;
    case KXBitmapImageFileType::JPEG:
        fileType = plat::ImageFileType::JPEG;
        break;
    case KXBitmapImageFileType::TIFF:
        fileType = plat::ImageFileType::TIFF;
        break;
    default:
        plat::setError(error,
            plat::Error(
                plat::CocoaErrorDomain, plat::FileWriteUnknownError, "Bitmaps encode to PNG, JPEG or TIFF only."));
        return {};
    }
    auto image = quorCGImage(*this);
    if (!image) {
        plat::setError(error,
            plat::Error(plat::CocoaErrorDomain, plat::FileWriteUnknownError,
                "The bitmap's colour space \"" + colorSpaceName() + "\" cannot be encoded."));
        return {};
    }
    double quality = 0.9;
    // A missing or non-numeric factor leaves 0.9 in place, and numbers are clamped, so 1.5 encodes
    // as 1.
    if (const plat::Value* factor = properties.find(KXImageCompressionFactor); factor && factor->isNumber())
        quality = std::clamp(factor->asDouble(), 0.0, 1.0);
    return image->encode(fileType, quality, error);
}

bool KXBitmapImageRep::draw(plat::GraphicsContext& context) const
{
    plat::Size s = size();
    auto image = quorCGImage(*this);
    // The negated comparisons refuse a NaN size as well as a zero or negative one.
    if (!image || !(s.width > 0) || !(s.height > 0)) return false;
    context.drawImage(plat::Rect(0, 0, s.width, s.height), *image);
    return true;
}

plat::Ref<KXImageRep> KXBitmapImageRep::copy() const
{
    auto other = plat::make<KXBitmapImageRep>();
    copyAttributesTo(*other);
    // Not zeroed, because the copy fills it completely. The byte count is taken from this object,
    // as the new one gets its layout fields only afterwards.
    other->pixels_.reset(new (std::nothrow) uint8_t[byteCount()]);
    if (!other->pixels_) return {};
    std::memcpy(other->pixels_.get(), pixels_.get(), byteCount());
    other->samplesPerPixel_ = samplesPerPixel_;
    other->bitsPerPixel_ = bitsPerPixel_;
    other->bytesPerRow_ = bytesPerRow_;
    other->bitmapFormat_ = bitmapFormat_;
    return other;
}
