/*
 * Makes bitmaps whose pixels sit in one block of memory and turns them into graphics-layer images
 * for drawing and encoding. Both factories go through createLaidOut, which checks and records a
 * layout but attaches no pixels; create then adds zeroed memory, while createWithData lets the
 * image decoder write into new memory or hand over its own. Drawing and encoding start from
 * graphicsImage, which translates the colour-space name and format flags and wraps the pixels in
 * place. The release query is shared by all bitmaps and asked at each colour-space lookup, so a
 * change affects later lookups.
 */
#include "platform/graphics/BitmapImageRep.h"

#include "platform/graphics/ImageFileIntegrity.h"
#include "platform/graphics/PixelConverter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace plat {

QUOR_DEFINE_CLASS(BitmapImageRep, "KXBitmapImageRep")

namespace {

// The most pixel memory one bitmap may take.
constexpr int64_t kMaxBytes = int64_t(1) << 30;

// Atomic because one thread may set the query while another looks up a colour space. Null means
// the calibrated names keep their generic spaces.
std::atomic<bool (*)()> olderReleaseQuery { nullptr };

} // namespace

Ref<BitmapImageRep> BitmapImageRep::create(int64_t pixelsWide, int64_t pixelsHigh, int64_t bitsPerSample,
    int64_t samplesPerPixel, bool hasAlpha, bool isPlanar, const std::string& colorSpaceName, uint32_t bitmapFormat,
    int64_t bytesPerRow, int64_t bitsPerPixel)
{
    auto rep = createLaidOut(pixelsWide, pixelsHigh, bitsPerSample, samplesPerPixel, hasAlpha, isPlanar, colorSpaceName,
        bitmapFormat, bytesPerRow, bitsPerPixel);
    if (!rep) return {};
    // The trailing parentheses zero the memory, and nothrow turns a failed allocation into a null
    // result instead of an exception. The deleter keeps its null release function, so this block
    // goes by delete[].
    rep->pixels_.reset(new (std::nothrow) uint8_t[rep->byteCount()]());
    if (!rep->pixels_) return {};
    return rep;
}

// The returned bitmap has every layout field set but null pixels, so a caller must attach memory
// of byteCount() bytes before anything reads it.
Ref<BitmapImageRep> BitmapImageRep::createLaidOut(int64_t pixelsWide, int64_t pixelsHigh, int64_t bitsPerSample,
    int64_t samplesPerPixel, bool hasAlpha, bool isPlanar, const std::string& colorSpaceName, uint32_t bitmapFormat,
    int64_t bytesPerRow, int64_t bitsPerPixel)
{
    if (pixelsWide <= 0 || pixelsHigh <= 0 || isPlanar) return {};
    bool floating = bitmapFormat & FloatingPointSamplesBitmapFormat;
    bool bitsOK = floating
        ? bitsPerSample == 32
        : (bitsPerSample == 1 || bitsPerSample == 2 || bitsPerSample == 4 || bitsPerSample == 8 || bitsPerSample == 16);
    if (!bitsOK || samplesPerPixel < 1 || samplesPerPixel > 5 || (hasAlpha && samplesPerPixel < 2)) return {};
    if (bitsPerPixel == 0) bitsPerPixel = bitsPerSample * samplesPerPixel;
    // The upper limit also bounds the row computation below: a width of at most 2^30 times 256
    // bits is 2^38, far inside 64 bits.
    if (bitsPerPixel < bitsPerSample * samplesPerPixel || bitsPerPixel > 256) return {};
    // Large widths are refused before any product can overflow.
    if (pixelsWide > kMaxBytes || pixelsHigh > kMaxBytes) return {};
    // Rounds up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2 bytes.
    int64_t leastRow = (pixelsWide * bitsPerPixel + 7) / 8;
    if (bytesPerRow == 0) bytesPerRow = leastRow;
    // Divides the limit by the height instead of multiplying, so the check itself cannot overflow;
    // the height is known to be positive here. With 40000 rows the longest row allowed is 26843
    // bytes, so 10000 pixels of 32 bits (40000 bytes) are refused.
    if (bytesPerRow < leastRow || bytesPerRow > kMaxBytes || bytesPerRow > kMaxBytes / pixelsHigh) return {};
    auto rep = make<BitmapImageRep>();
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

Ref<BitmapImageRep> BitmapImageRep::createWithData(const Data& fileBytes, Error* error)
{
    // The graphics layer decodes into 8-bit RGB or RGBA rows with straight alpha; the bitmap takes
    // over the decoder's memory rather than copying it (a large picture's copy costs as much as
    // its conversion for drawing, and its fresh pages more).
    Ref<BitmapImageRep> rep;
    size_t pixelCount = 0;
    bool hasAlpha = false;
    auto layOut = [&](size_t width, size_t height, bool alpha) {
        // Passing 0 for the row length gives rows without padding, since 8-bit samples fill whole
        // bytes: 5 RGB pixels take exactly 15. The colour conversion below relies on this when it
        // treats the picture as one run of pixelCount pixels.
        rep = createLaidOut(int64_t(width), int64_t(height), 8, alpha ? 4 : 3, alpha, false, DeviceRGBColorSpace,
            alpha ? uint32_t(AlphaNonpremultipliedBitmapFormat) : 0u, 0, 0);
        pixelCount = width * height, hasAlpha = alpha;
    };
    DecodedRows rows;
    // Used when the decoder wants memory to write into. Unlike in create, the block is not zeroed;
    // null tells the decoder that the layout was refused or the allocation failed.
    rows.destination = [&](size_t width, size_t height, bool alpha) -> uint8_t* {
        layOut(width, height, alpha);
        if (rep) rep->pixels_.reset(new (std::nothrow) uint8_t[rep->byteCount()]);
        return rep ? rep->bitmapData() : nullptr;
    };
    // Used when the decoder offers its own block. The bitmap then frees it by calling release on
    // owner, not delete[]; on a refused layout the answer is false and the block is not taken.
    rows.adopt = [&](uint8_t* pixels, size_t width, size_t height, bool alpha, void (*release)(void*), void* owner) {
        layOut(width, height, alpha);
        if (rep)
            rep->pixels_ = std::unique_ptr<uint8_t, BitmapPixelRelease>(pixels, BitmapPixelRelease { release, owner });
        return bool(rep);
    };
    // A successful decode is not enough: the layout may have been refused or the memory not
    // obtained, which leaves rep or its pixels null.
    if (!decodeImageFileRows(fileBytes, error, true, rows) || !rep || !rep->pixels_) return {};
    // The rows hold the file's values in its own colour space (its embedded profile, else sRGB),
    // and device RGB draws as sRGB: a picture made for another profile (a camera's Adobe RGB, a
    // wide-gamut display's) is converted into sRGB values here, once, as an image of that
    // profile is converted where it is drawn. sRGB pictures, with a profile or without, are left
    // as they are.
    if (rows.space) PixelConverter::convertRGBToSRGBInPlace(*rows.space, rep->bitmapData(), pixelCount, hasAlpha);
    return rep;
}

Data BitmapImageRep::representationUsingType(BitmapImageFileType type, const Dictionary& properties, Error* error) const
{
    ImageFileType fileType;
    switch (type) {
    case BitmapImageFileType::PNG:
        fileType = ImageFileType::PNG;
        break;
    case BitmapImageFileType::JPEG:
        fileType = ImageFileType::JPEG;
        break;
    case BitmapImageFileType::TIFF:
        fileType = ImageFileType::TIFF;
        break;
    default:
        setError(error, Error(CocoaErrorDomain, FileWriteUnknownError, "Bitmaps encode to PNG, JPEG or TIFF only."));
        return {};
    }
    auto image = graphicsImage();
    if (!image) {
        setError(error,
            Error(CocoaErrorDomain, FileWriteUnknownError,
                "The bitmap's colour space \"" + colorSpaceName() + "\" cannot be encoded."));
        return {};
    }
    // Used when the property is absent or not a number. A number outside the range is clamped, so
    // 1.7 encodes as 1.0.
    double quality = 0.9;
    if (const Value* factor = properties.find(ImageCompressionFactor); factor && factor->isNumber())
        quality = std::clamp(factor->asDouble(), 0.0, 1.0);
    return image->encode(fileType, quality, error);
}

bool BitmapImageRep::draw(GraphicsContext& context) const
{
    Size s = size();
    auto image = graphicsImage();
    // Written as negated comparisons so that a size that is not a number is refused along with
    // zero and negative ones.
    if (!image || !(s.width > 0) || !(s.height > 0)) return false;
    context.drawImage(Rect(0, 0, s.width, s.height), *image);
    return true;
}

Ref<ImageRep> BitmapImageRep::copy() const
{
    auto other = make<BitmapImageRep>();
    copyAttributesTo(*other);
    // The copy gets a block of its own with the default delete[] release, even when this bitmap's
    // memory came from a decoder. The size is taken from this bitmap, because the copy's row
    // length is still 0 at this point.
    other->pixels_.reset(new (std::nothrow) uint8_t[byteCount()]);
    if (!other->pixels_) return {};
    std::memcpy(other->pixels_.get(), pixels_.get(), byteCount());
    other->samplesPerPixel_ = samplesPerPixel_;
    other->bitsPerPixel_ = bitsPerPixel_;
    other->bytesPerRow_ = bytesPerRow_;
    other->bitmapFormat_ = bitmapFormat_;
    return other;
}

Ref<ColorSpace> BitmapImageRep::colorSpaceForName(std::string_view name, std::vector<double>* decode)
{
    if (decode) decode->clear();
    bool (*query)() = olderReleaseQuery.load();
    bool older = query && query();
    // Chooses between the generic space and its device counterpart by the query's answer, obtained
    // afresh for each lookup.
    auto calibrated = [older](const char* named, Ref<ColorSpace> (*olderSpace)()) {
        return older ? olderSpace() : ColorSpace::createWithName(named);
    };
    if (name == CalibratedWhiteColorSpace) return calibrated(ColorSpaceName::GenericGray, ColorSpace::deviceGray);
    // The decode array maps sample 0 to 1 and the largest sample to 0, so an 8-bit sample of 51
    // reads as gray 0.8.
    if (name == CalibratedBlackColorSpace || name == DeviceBlackColorSpace) {
        // Black spaces are gray spaces read backwards: only useful with the reversed decode.
        if (!decode) return {};
        *decode = { 1.0, 0.0 };
        return name == DeviceBlackColorSpace ? ColorSpace::deviceGray()
                                             : ColorSpace::createWithName(ColorSpaceName::GenericGray);
    }
    if (name == CalibratedRGBColorSpace) return calibrated(ColorSpaceName::GenericRGB, ColorSpace::deviceRGB);
    if (name == DeviceWhiteColorSpace) return ColorSpace::deviceGray();
    if (name == DeviceRGBColorSpace) return ColorSpace::deviceRGB();
    if (name == DeviceCMYKColorSpace) return ColorSpace::deviceCMYK();
    return {};
}

void BitmapImageRep::setOlderReleaseQuery(bool (*query)()) { olderReleaseQuery.store(query); }

// The byte-order bits stay 0, the big-endian default, matching how samples are stored. Alpha first
// and straight gives 4, and 260 with floating-point samples; without alpha the straight flag has
// no effect.
uint32_t BitmapImageRep::graphicsBitmapInfo() const
{
    bool first = bitmapFormat_ & AlphaFirstBitmapFormat;
    bool straight = bitmapFormat_ & AlphaNonpremultipliedBitmapFormat;
    ImageAlphaInfo alpha;
    if (hasAlpha())
        alpha = first ? (straight ? ImageAlphaInfo::First : ImageAlphaInfo::PremultipliedFirst)
                      : (straight ? ImageAlphaInfo::Last : ImageAlphaInfo::PremultipliedLast);
    else
        alpha = first ? ImageAlphaInfo::NoneSkipFirst : ImageAlphaInfo::NoneSkipLast;
    uint32_t info = uint32_t(alpha);
    if (bitmapFormat_ & FloatingPointSamplesBitmapFormat) info |= BitmapInfo::FloatComponents;
    return info;
}

Ref<Image> BitmapImageRep::graphicsImage() const
{
    std::vector<double> decode;
    Ref<ColorSpace> space = colorSpaceForName(colorSpaceName(), &decode);
    if (!space) return {};
    uint32_t info = graphicsBitmapInfo();
    // A bitmap whose pixels hold exactly its colour samples has nothing to skip.
    size_t samples = space->numberOfComponents() + (hasAlpha() ? 1 : 0);
    // An 8-bit RGB bitmap of 24 bits per pixel has 3 × 8 = 24 and is marked as having no alpha; at
    // 32 bits per pixel it keeps the skip value, because the spare byte must be passed over.
    if (!hasAlpha() && size_t(bitsPerPixel()) == samples * size_t(bitsPerSample()))
        info = (info & ~BitmapInfo::AlphaInfoMask) | uint32_t(ImageAlphaInfo::None);
    // The provider reads the bitmap's memory in place and keeps the bitmap while it lives.
    Ref<BitmapImageRep> owner(const_cast<BitmapImageRep*>(this));
    // The callback holds a counted reference, so the pixels outlive the caller's own reference to
    // the bitmap, and dropping it on release lets the bitmap go. The const_cast serves only to
    // take that reference.
    auto provider = DataProvider::createWithBytes(
        bitmapData(), byteCount(), [owner](const void*, size_t) mutable { owner = nullptr; });
    if (!provider) return {};
    return Image::create(size_t(pixelsWide()), size_t(pixelsHigh()), size_t(bitsPerSample()), size_t(bitsPerPixel()),
        size_t(bytesPerRow()), space, info, provider, decode, true, RenderingIntent::Default);
}

} // namespace plat
