/*
 * Builds images and masks by working out a pixel layout and handing it, with the caller's data
 * provider, to plat::Image; no pixels are copied here. The layout comes either straight from a
 * bitmap context or from the pixel-format lookup. For pixel buffers the calls narrow step by step:
 * WithPixelBuffer makes a provider, AsPixelBuffer reads the buffer's properties, AsPixelFormatType
 * looks up the layout and creates the result. A failure at any step comes back as a null image.
 * The debugging functions at the end go the other way, from an image to a PNG file.
 */
#include "basekit/graphics/CGEImage.h"

#include "basekit/graphics/CFETemporaryFileURL.h"
#include "basekit/graphics/CGEBitmapLayoutSupport.h"
#include "basekit/graphics/CGEDataProvider.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "platform/graphics/BitmapContext.h"

#include <unistd.h>

namespace {

// The span only borrows the caller's array, which must hold 2 × pairs doubles: with 4 pairs, 8
// values. Null becomes an empty span, so no decode is passed on.
std::span<const double> decodeSpan(const double* decode, size_t pairs)
{
    return decode ? std::span<const double>(decode, 2 * pairs) : std::span<const double>();
}

// Whether a layout with colour components reads its alpha as the first byte of each pixel in
// memory, which a mask reads: with little-endian words alpha last (`last`, `premultipliedLast`
// when given), with any other order alpha first. Little-endian 16-bit pixels never qualify.
bool alphaIsFirstByte(uint32_t bitmapInfo, size_t bitsPerPixel, bool premultipliedAllowed)
{
    uint32_t order = plat::byteOrderOf(bitmapInfo);
    plat::ImageAlphaInfo alpha = plat::alphaInfoOf(bitmapInfo);
    if (order == plat::BitmapInfo::ByteOrder16Little) return false;
    // A 32-bit word holding R, G, B, A from high to low byte is stored A, B, G, R in little-endian
    // memory, so alpha in the last place comes first in memory.
    if (order == plat::BitmapInfo::ByteOrder32Little)
        return bitsPerPixel == 32
            && (alpha == plat::ImageAlphaInfo::Last
                || (premultipliedAllowed && alpha == plat::ImageAlphaInfo::PremultipliedLast));
    // Skipped padding and missing alpha fail this test too, so a filler byte is never taken for
    // coverage.
    return alpha == plat::ImageAlphaInfo::First
        || (premultipliedAllowed && alpha == plat::ImageAlphaInfo::PremultipliedFirst);
}

} // namespace

plat::Ref<plat::Image> CGEImageCreateAsBitmapContext(plat::GraphicsContext* context, plat::DataProvider* provider,
    const double* decode, bool shouldInterpolate, plat::RenderingIntent intent)
{
    auto* bitmap = plat::objectCast<plat::BitmapContext>(context);
    if (!bitmap || !bitmap->colorSpace() || !provider) return {};
    plat::Ref<plat::ColorSpace> space(bitmap->colorSpace());
    // The number of decode pairs depends on the alpha info as well as on the colour space, so a
    // caller's array must be sized for both.
    size_t pairs = CGEComponentsWithAlpha(space->numberOfComponents(), uint32_t(bitmap->alphaInfo()));
    return plat::Image::create(bitmap->width(), bitmap->height(), bitmap->bitsPerComponent(), bitmap->bitsPerPixel(),
        bitmap->bytesPerRow(), space, bitmap->bitmapInfo(), plat::Ref<plat::DataProvider>(provider),
        decodeSpan(decode, pairs), shouldInterpolate, intent);
}

plat::Ref<plat::Image> CGEImageMaskCreateAsBitmapContext(
    plat::GraphicsContext* context, plat::DataProvider* provider, const double* decode, bool shouldInterpolate)
{
    auto* bitmap = plat::objectCast<plat::BitmapContext>(context);
    if (!bitmap || !provider) return {};
    // Alpha-only and single-component contexts pass without a look at the byte order.
    // Premultiplied alpha is accepted because premultiplying changes the colour components, not
    // the alpha that the mask reads.
    if (bitmap->colorSpace() && bitmap->colorSpace()->numberOfComponents() > 1
        && !alphaIsFirstByte(bitmap->bitmapInfo(), bitmap->bitsPerPixel(), true))
        return {};
    // createMask gets no bitmap info, so it cannot be told where alpha lies; the check above has
    // to settle that first.
    return plat::Image::createMask(bitmap->width(), bitmap->height(), bitmap->bitsPerComponent(),
        bitmap->bitsPerPixel(), bitmap->bytesPerRow(), plat::Ref<plat::DataProvider>(provider), decodeSpan(decode, 1),
        shouldInterpolate);
}

plat::Ref<plat::Image> CGEImageCreateAsPixelFormatType(size_t width, size_t height, uint32_t pixelFormatType,
    size_t bytesPerRow, plat::ColorSpace* space, int32_t alphaInfo, plat::DataProvider* provider, const double* decode,
    bool shouldInterpolate, plat::RenderingIntent intent)
{
    if (!provider) return {};
    size_t bitsPerComponent = 0, bitsPerPixel = 0;
    int32_t model = -1;
    uint32_t bitmapInfo = 0;
    bool inverted = false;
    if (!CVEPixelFormatTypeIsCGImageCompatible(
            pixelFormatType, alphaInfo, &bitsPerComponent, &bitsPerPixel, &model, &bitmapInfo, &inverted))
        return {};
    // A null space is allowed and is replaced below by one that fits the format's colour model.
    plat::Ref<plat::ColorSpace> colorSpace(space);
    bool madeHere = false;
    if (!colorSpace) {
        colorSpace = CGEDeviceColorSpaceForModel(model);
        if (!colorSpace) return {};
        madeHere = true;
    }
    // The alpha bits are taken from the looked-up bitmap info, not from the alphaInfo argument,
    // and masked because the same word also carries the byte order.
    size_t pairs
        = CGEComponentsWithAlpha(colorSpace->numberOfComponents(), bitmapInfo & plat::BitmapInfo::AlphaInfoMask);
    // Declared at this level because decodeValues may point into it until the image is created.
    std::vector<double> swapped;
    std::span<const double> decodeValues = decodeSpan(decode, pairs);
    // The reversal belongs to the device space chosen here. With a caller's own space the decode
    // array is passed on unchanged, even for an inverted format.
    if (inverted && madeHere) {
        swapped = CGESwappedDecode(decode, pairs);
        decodeValues = swapped;
    }
    return plat::Image::create(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, colorSpace,
        CGEBitmapInfoForPixelBits(bitmapInfo, bitsPerPixel), plat::Ref<plat::DataProvider>(provider), decodeValues,
        shouldInterpolate, intent);
}

plat::Ref<plat::Image> CGEImageCreateAsPixelBuffer(CVEPixelBuffer* pixelBuffer, plat::DataProvider* provider,
    const double* decode, bool shouldInterpolate, plat::RenderingIntent intent)
{
    // One provider and one bytes-per-row value describe a single plane, so planar buffers stop
    // here.
    if (!pixelBuffer || pixelBuffer->isPlanar()) return {};
    // A buffer without a colour space passes null on, which selects the device space of its
    // format.
    return CGEImageCreateAsPixelFormatType(pixelBuffer->width(), pixelBuffer->height(), pixelBuffer->pixelFormatType(),
        pixelBuffer->bytesPerRow(), pixelBuffer->colorSpace(), CGEPixelBufferAlphaInfo(pixelBuffer), provider, decode,
        shouldInterpolate, intent);
}

plat::Ref<plat::Image> CGEImageCreateWithPixelBuffer(CVEPixelBuffer* pixelBuffer, uint64_t lockFlags,
    const double* decode, bool shouldInterpolate, plat::RenderingIntent intent)
{
    auto provider = CGEDataProviderCreateWithPixelBuffer(pixelBuffer, lockFlags);
    if (!provider) return {};
    return CGEImageCreateAsPixelBuffer(pixelBuffer, provider.get(), decode, shouldInterpolate, intent);
}

plat::Ref<plat::Image> CGEImageMaskCreateAsPixelFormatType(size_t width, size_t height, uint32_t pixelFormatType,
    size_t bytesPerRow, plat::DataProvider* provider, const double* decode, bool shouldInterpolate)
{
    if (!provider) return {};
    size_t bitsPerComponent = 0, bitsPerPixel = 0;
    int32_t model = -1;
    uint32_t bitmapInfo = 0;
    bool inverted = false;
    // Masks take no alpha information from the caller: the lookup runs with 0, and the bitmap info
    // it returns decides below.
    if (!CVEPixelFormatTypeIsCGImageCompatible(
            pixelFormatType, 0, &bitsPerComponent, &bitsPerPixel, &model, &bitmapInfo, &inverted))
        return {};
    // Stricter than the bitmap context version: premultiplied alpha is refused for colour formats.
    // Gray formats need no byte check, and other colour models give null.
    if (model == CVEPixelFormatColorModelRGB || model == CVEPixelFormatColorModelCMYK) {
        if (!alphaIsFirstByte(bitmapInfo, bitsPerPixel, false)) return {};
    } else if (model != CVEPixelFormatColorModelGray) {
        return {};
    }
    std::vector<double> swapped;
    std::span<const double> decodeValues = decodeSpan(decode, 1);
    // A mask has no colour space that could matter, so an inverted format always gets its decode
    // pair swapped, unlike in the image version.
    if (inverted) {
        swapped = CGESwappedDecode(decode, 1);
        decodeValues = swapped;
    }
    return plat::Image::createMask(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow,
        plat::Ref<plat::DataProvider>(provider), decodeValues, shouldInterpolate);
}

plat::Ref<plat::Image> CGEImageMaskCreateAsPixelBuffer(
    CVEPixelBuffer* pixelBuffer, plat::DataProvider* provider, const double* decode, bool shouldInterpolate)
{
    // The alpha attachment is tested here because the call below has no parameter to carry it.
    if (!pixelBuffer || pixelBuffer->isPlanar() || CGEPixelBufferAlphaInfo(pixelBuffer) == -1) return {};
    return CGEImageMaskCreateAsPixelFormatType(pixelBuffer->width(), pixelBuffer->height(),
        pixelBuffer->pixelFormatType(), pixelBuffer->bytesPerRow(), provider, decode, shouldInterpolate);
}

plat::Ref<plat::Image> CGEImageMaskCreateWithPixelBuffer(
    CVEPixelBuffer* pixelBuffer, uint64_t lockFlags, const double* decode, bool shouldInterpolate)
{
    auto provider = CGEDataProviderCreateWithPixelBuffer(pixelBuffer, lockFlags);
    if (!provider) return {};
    return CGEImageMaskCreateAsPixelBuffer(pixelBuffer, provider.get(), decode, shouldInterpolate);
}

std::optional<std::string> CGEImageWriteToTemporaryFile(
    const plat::Image* image, std::string_view name, const void* object)
{
    if (!image) return std::nullopt;
    // The cast only lets a Ref hold the image; a mask is replaced by a new image below, not
    // altered.
    plat::Ref<plat::Image> shown(const_cast<plat::Image*>(image));
    if (image->isMask()) {
        // A mask paints where its samples decode to 0: shown as gray with the decode reversed,
        // that is white.
        const std::vector<double>& decode = image->decode();
        // A mask without a full decode pair passes null instead of a pointer to too few values. A
        // pair of {0, 1} turns into {1, 0}, so sample 0 comes out as 1, white.
        std::vector<double> swapped = CGESwappedDecode(decode.size() >= 2 ? decode.data() : nullptr, 1);
        shown = plat::Image::create(image->width(), image->height(), image->bitsPerComponent(), image->bitsPerPixel(),
            image->bytesPerRow(), plat::ColorSpace::deviceGray(), image->bitmapInfo(),
            plat::Ref<plat::DataProvider>(image->dataProvider()), swapped, image->shouldInterpolate(),
            plat::RenderingIntent::Default);
        if (!shown) return std::nullopt;
    }
    // Encoding comes before the path is made, so an image that cannot be encoded leaves no file.
    plat::Data png = shown->encode(plat::ImageFileType::PNG);
    if (png.empty()) return std::nullopt;
    auto path = CFEURLCreateTemporaryFileURLForObject(CFETypeIdentifier::PNG, name, object);
    if (!path) return std::nullopt;
    // A failed write may leave a partial file, which is removed so that a returned path always
    // means a complete PNG.
    if (!CFEWriteTemporaryFile(*path, png.bytes(), png.size())) {
        ::unlink(path->c_str());
        return std::nullopt;
    }
    return path;
}

void CGEImageShowAs(const plat::Image* image, std::string_view name, const void* object)
{
    if (auto path = CGEImageWriteToTemporaryFile(image, name, object)) CFEOpenWithDefaultApplication(*path);
}

void CGEImageShow(const plat::Image* image) { CGEImageShowAs(image, "CGImageRef", image); }
