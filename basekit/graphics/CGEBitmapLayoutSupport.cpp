/*
 * Small conversions from alpha codes, colour-model numbers, buffer attachments and decode arrays
 * to values for the drawing layer, each function independent of the others and keeping no state.
 */
#include "basekit/graphics/CGEBitmapLayoutSupport.h"

#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "platform/runtime/Format.h"

size_t CGEComponentsWithAlpha(size_t colorComponents, uint32_t alphaInfo)
{
    switch (alphaInfo) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
        return colorComponents + 1;
    case 0:
    case 5:
    case 6:
        return colorComponents;
    default:
        // An unknown code is only logged; the caller still gets a usable count, the one without
        // alpha.
        plat::log("Invalid / unsupported image alpha info.");
        return colorComponents;
    }
}

plat::Ref<plat::ColorSpace> CGEDeviceColorSpaceForModel(int32_t colorModel)
{
    switch (colorModel) {
    case CVEPixelFormatColorModelGray:
        return plat::ColorSpace::deviceGray();
    case CVEPixelFormatColorModelRGB:
        return plat::ColorSpace::deviceRGB();
    case CVEPixelFormatColorModelCMYK:
        return plat::ColorSpace::deviceCMYK();
    default:
        return {};
    }
}

int32_t CGEPixelBufferAlphaInfo(const CVEPixelBuffer* buffer)
{
    if (!buffer) return 0;
    plat::Value v = buffer->attachment(kCVEPixelBufferAlphaInfoKey);
    // An attachment that is not a number gives 0, the same answer as a null buffer.
    return v.isNumber() ? int32_t(v.asInt()) : 0;
}

std::vector<double> CGESwappedDecode(const double* decode, size_t pairs)
{
    std::vector<double> out(2 * pairs);
    for (size_t i = 0; i < pairs; ++i) {
        // Decode {0, 1, 0.2, 0.8} with two pairs gives {1, 0, 0.8, 0.2}.
        out[2 * i] = decode ? decode[2 * i + 1] : 1.0;
        out[2 * i + 1] = decode ? decode[2 * i] : 0.0;
    }
    return out;
}
