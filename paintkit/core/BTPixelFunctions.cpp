/*
 * Reads one pixel's colour from an image in two ways: from its bytes when their layout is known,
 * or by drawing it into a bitmap one pixel in size. Both end in the same conversion from
 * premultiplied bytes to a plain colour.
 */
#include "paintkit/core/BTPixelFunctions.h"

#include "paintkit/core/BTDefines.h"
#include "paintkit/core/BTWorkingBitmap.h"

#include <cmath>

bool BTIsImagePoint(const BTImage* image, plat::Point point)
{
    if (!image || !std::isfinite(point.x) || !std::isfinite(point.y)) return false;
    if (point.x < 0 || point.y < 0) return false;
    plat::Size size = image->imageSize();
    if (point.x >= size.width) return false;
    return point.y < size.height;
}

namespace {

// One pixel of the working layout: alpha, red, green, blue, premultiplied.
plat::Ref<plat::Color> colorOfPixel(const uint8_t* pixel)
{
    double alpha = pixel[0] / 255.0, red = pixel[1] / 255.0, green = pixel[2] / 255.0, blue = pixel[3] / 255.0;
    // Undoes the premultiplication: alpha 128 with red 64 gives red 0.5. At alpha 0 the division
    // is left out.
    if (alpha != 0) {
        red /= alpha;
        green /= alpha;
        blue /= alpha;
    }
    return plat::Color::createDeviceRGB(red, green, blue, alpha);
}

} // namespace

plat::Ref<plat::Color> BTCopyColorFromRawImage(const BTRawImage* image, plat::Point point)
{
    if (!image || !image->imageBytes() || image->imageFormat() != BTUndefinedValue || image->imageColorProfile())
        return nullptr;
    // The bytes are read directly, so a point outside the image would read outside the buffer.
    if (!BTIsImagePoint(image, point)) return nullptr;
    auto px = int64_t(std::floor(point.x)), py = int64_t(std::floor(point.y));
    // Rows are stored from the top while points count from the bottom: at height 10, y = 0 is row
    // 9.
    int64_t row = int64_t(std::lround(image->imageSize().height)) - 1 - py;
    uint64_t bytesPerRow = image->imageBytesPerRow();
    // A fractional height can round down below the point: with 10.4, y = 10.2 gives row -1.
    if (row < 0 || uint64_t(px) * 4 + 4 > bytesPerRow) return nullptr;
    return colorOfPixel(image->imageBytes() + uint64_t(row) * bytesPerRow + uint64_t(px) * 4);
}

plat::Ref<plat::Color> BTCopyColorFromCGImage(BTCGImage* image, plat::Point point)
{
    if (!image || !std::isfinite(point.x) || !std::isfinite(point.y)) return nullptr;
    uint8_t pixel[16] = {};
    auto context = BTWorkingBitmapContextCreateWithData(pixel, 1, 1);
    if (!context) return nullptr;
    // The shift brings the wanted pixel to the origin, the one place the bitmap covers.
    image->drawInCGContextAtPoint(*context, plat::Point(-std::floor(point.x), -std::floor(point.y)));
    context->flush();
    return colorOfPixel(pixel);
}
