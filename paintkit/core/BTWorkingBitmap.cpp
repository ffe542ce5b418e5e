/*
 * Computes the row length and pixel size of working bitmaps, and creates or recognizes their
 * contexts. Both creators end in the same call and keep to the same byte limit.
 */
#include "paintkit/core/BTWorkingBitmap.h"

#include <cmath>

size_t BTWorkingBitmapBytesPerRow(size_t width)
{
    // Keeps width * 4 + 15 from wrapping. Below, width 5 gives 35, rounded down to 32; width 4
    // gives 31, hence 16.
    if (width > (SIZE_MAX - 15) / 4) return 0;
    return (width * 4 + 15) & ~size_t(15);
}

bool BTWorkingBitmapPixelSize(plat::Size size, size_t& width, size_t& height)
{
    width = height = 0;
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width <= 0 || size.height <= 0) return false;
    // Compared as doubles first: a side beyond the byte budget must not reach the conversion.
    double w = std::ceil(size.width), h = std::ceil(size.height);
    if (w * 4 * h > double(BTWorkingBitmapMaxBytes) || w > double(BTWorkingBitmapMaxBytes) / 4) return false;
    size_t bytesPerRow = BTWorkingBitmapBytesPerRow(size_t(w));
    // The test on doubles leaves out row padding, so the limit is checked again with the padded
    // row: a width of 1 takes 16 bytes, not 4. Dividing avoids an overflowing product.
    if (bytesPerRow == 0 || size_t(h) > BTWorkingBitmapMaxBytes / bytesPerRow) return false;
    width = size_t(w);
    height = size_t(h);
    return true;
}

plat::Ref<plat::BitmapContext> BTWorkingBitmapContextCreate(plat::Size size)
{
    size_t width, height;
    if (!BTWorkingBitmapPixelSize(size, width, height)) return nullptr;
    return BTWorkingBitmapContextCreateWithData(nullptr, width, height);
}

plat::Ref<plat::BitmapContext> BTWorkingBitmapContextCreateWithData(void* data, size_t width, size_t height)
{
    size_t bytesPerRow = BTWorkingBitmapBytesPerRow(width);
    // The zero test must come before the division.
    if (width == 0 || height == 0 || bytesPerRow == 0 || height > BTWorkingBitmapMaxBytes / bytesPerRow) return nullptr;
    return plat::BitmapContext::create(
        data, width, height, 8, bytesPerRow, plat::ColorSpace::deviceRGB(), BTWorkingBitmapInfo);
}

bool BTIsWorkingBitmapContext(const plat::GraphicsContext* context)
{
    // A null context or one of another kind gives null here, and so false.
    auto* bitmap = dynamic_cast<const plat::BitmapContext*>(context);
    return bitmap && bitmap->bitsPerComponent() == 8 && bitmap->bitsPerPixel() == 32 && bitmap->colorSpace()
        && bitmap->colorSpace()->model() == plat::ColorSpaceModel::RGB && bitmap->bitmapInfo() == BTWorkingBitmapInfo;
}
