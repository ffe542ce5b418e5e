// Helpers shared by the bitmap-context, image and pixel-buffer functions (internal to
// basekit/graphics).
#pragma once

#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class CVEPixelBuffer;

// The pixel-format tables give 16-bit pixels a 32-bit byte order (0x2006 for little-endian 555
// RGB, 0x4000 for big-endian 16-bit gray); for a pixel of two bytes only the order of those two
// bytes means anything, so the drawing layer is given the matching 16-bit order.
inline uint32_t CGEBitmapInfoForPixelBits(uint32_t bitmapInfo, size_t bitsPerPixel)
{
    if (bitsPerPixel != 16) return bitmapInfo;
    uint32_t order = plat::byteOrderOf(bitmapInfo);
    uint32_t rest = bitmapInfo & ~plat::BitmapInfo::ByteOrderMask;
    if (order == plat::BitmapInfo::ByteOrder32Little) return rest | plat::BitmapInfo::ByteOrder16Little;
    if (order == plat::BitmapInfo::ByteOrder32Big) return rest | plat::BitmapInfo::ByteOrder16Big;
    return bitmapInfo;
}

// Components counted with alpha: alpha information 1 to 4 and 7 add one; 0, 5 and 6 do not; any
// other value is reported ("Invalid / unsupported image alpha info.") and adds none.
size_t CGEComponentsWithAlpha(size_t colorComponents, uint32_t alphaInfo);

// The device space of a colour model of the pixel-format tables (0 gray, 1 RGB, 2 CMYK); null
// for any other model.
plat::Ref<plat::ColorSpace> CGEDeviceColorSpaceForModel(int32_t colorModel);

// The alpha information of a pixel buffer's kCVEPixelBufferAlphaInfoKey attachment: 1, -1, or
// the value found (0 without one).
int32_t CGEPixelBufferAlphaInfo(const CVEPixelBuffer* buffer);

// `pairs` decode pairs of the caller's array (2 × pairs values, or none) with each pair swapped:
// (1, 0) for every pair when the caller gave none.
std::vector<double> CGESwappedDecode(const double* decode, size_t pairs);
