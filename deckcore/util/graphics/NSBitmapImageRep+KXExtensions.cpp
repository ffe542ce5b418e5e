#include "deckcore/util/system/KXSystem.h"
#include "deckcore/util/graphics/NSBitmapImageRep+KXExtensions.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/runtime/Exception.h"

#include <cmath>

using plat::ColorSpace;
using plat::Ref;

Ref<ColorSpace> quorCGColorSpaceForNameDecode(std::string_view name, std::vector<double>* decode)
{
    if (decode) decode->clear();
    bool tiger = KXSystem::sharedSystem()->isTigerOrGreater();
    auto calibrated = [tiger](const char* named, Ref<ColorSpace> (*older)()) {
        return tiger ? ColorSpace::createWithName(named) : older();
    };
    if (name == KXCalibratedWhiteColorSpace)
        return calibrated(plat::ColorSpaceName::GenericGray, ColorSpace::deviceGray);
    if (name == KXCalibratedBlackColorSpace || name == KXDeviceBlackColorSpace) {
        // Black spaces are gray spaces read backwards: only useful with the reversed decode.
        if (!decode) return {};
        *decode = { 1.0, 0.0 };
        return name == KXDeviceBlackColorSpace ? ColorSpace::deviceGray()
                                               : ColorSpace::createWithName(plat::ColorSpaceName::GenericGray);
    }
    if (name == KXCalibratedRGBColorSpace) return calibrated(plat::ColorSpaceName::GenericRGB, ColorSpace::deviceRGB);
    if (name == KXDeviceWhiteColorSpace) return ColorSpace::deviceGray();
    if (name == KXDeviceRGBColorSpace) return ColorSpace::deviceRGB();
    if (name == KXDeviceCMYKColorSpace) return ColorSpace::deviceCMYK();
    return {};
}

Ref<ColorSpace> quorCGColorSpaceAndDecode(const KXBitmapImageRep& bitmap, std::vector<double>* decode)
{
    return quorCGColorSpaceForNameDecode(bitmap.colorSpaceName(), decode);
}

uint32_t quorCGBitmapInfo(const KXBitmapImageRep& bitmap)
{
    uint32_t format = bitmap.bitmapFormat();
    bool first = format & KXAlphaFirstBitmapFormat;
    bool straight = format & KXAlphaNonpremultipliedBitmapFormat;
    plat::ImageAlphaInfo alpha;
    if (bitmap.hasAlpha())
        alpha = first ? (straight ? plat::ImageAlphaInfo::First : plat::ImageAlphaInfo::PremultipliedFirst)
                      : (straight ? plat::ImageAlphaInfo::Last : plat::ImageAlphaInfo::PremultipliedLast);
    else
        alpha = first ? plat::ImageAlphaInfo::NoneSkipFirst : plat::ImageAlphaInfo::NoneSkipLast;
    uint32_t info = uint32_t(alpha);
    if (format & KXFloatingPointSamplesBitmapFormat) info |= plat::BitmapInfo::FloatComponents;
    return info;
}

Ref<plat::Image> quorCGImage(const KXBitmapImageRep& bitmap)
{
    std::vector<double> decode;
    Ref<ColorSpace> space = quorCGColorSpaceAndDecode(bitmap, &decode);
    if (!space) return {};
    uint32_t info = quorCGBitmapInfo(bitmap);
    // A bitmap whose pixels hold exactly its colour samples has nothing to skip.
    size_t samples = space->numberOfComponents() + (bitmap.hasAlpha() ? 1 : 0);
    if (!bitmap.hasAlpha() && size_t(bitmap.bitsPerPixel()) == samples * size_t(bitmap.bitsPerSample()))
        info = (info & ~plat::BitmapInfo::AlphaInfoMask) | uint32_t(plat::ImageAlphaInfo::None);
    // The provider reads the bitmap's memory in place and keeps the bitmap while it lives.
    Ref<KXBitmapImageRep> owner(const_cast<KXBitmapImageRep*>(&bitmap));
    auto provider = plat::DataProvider::createWithBytes(
        bitmap.bitmapData(), bitmap.byteCount(), [owner](const void*, size_t) mutable { owner = nullptr; });
    if (!provider) return {};
    return plat::Image::create(size_t(bitmap.pixelsWide()), size_t(bitmap.pixelsHigh()), size_t(bitmap.bitsPerSample()),
        size_t(bitmap.bitsPerPixel()), size_t(bitmap.bytesPerRow()), space, info, provider, decode, true,
        plat::RenderingIntent::Default);
}

Ref<KXBitmapImageRep> quorRGBA8888BitmapRepresentationWithWideHighFromImageRepresentation(
    int64_t wide, int64_t high, const KXImageRep* representation)
{
    if (!representation || wide <= 0 || high <= 0 || wide > (int64_t(1) << 28)) return {};
    int64_t bytesPerRow = (wide * 4 + 15) / 16 * 16;
    auto bitmap = KXBitmapImageRep::create(wide, high, 8, 4, true, false, KXDeviceRGBColorSpace, 0, bytesPerRow, 32);
    if (!bitmap) return {};
    bool drawn = false;
    {
        auto context = plat::BitmapContext::create(bitmap->bitmapData(), size_t(wide), size_t(high), 8,
            size_t(bytesPerRow), ColorSpace::deviceRGB(), uint32_t(plat::ImageAlphaInfo::PremultipliedLast));
        if (!context) return {};
        plat::Rect all(0, 0, double(wide), double(high));
        context->clearRect(all);
        try {
            drawn = representation->drawInRect(*context, all);
        } catch (const plat::Exception&) {
            drawn = false;
        }
        context->flush();
    }
    return drawn ? bitmap : nullptr;
}

Ref<KXBitmapImageRep> quorRGBA8888BitmapRepresentationFromImageRepresentation(const KXImageRep* representation)
{
    if (!representation) return {};
    auto fromPoints = [](double points) -> int64_t {
        return points > 0 && points < double(int64_t(1) << 40) ? int64_t(std::ceil(points)) : 0;
    };
    int64_t wide = representation->pixelsWide(), high = representation->pixelsHigh();
    if (wide == 0) wide = fromPoints(representation->size().width);
    if (high == 0) high = fromPoints(representation->size().height);
    return quorRGBA8888BitmapRepresentationWithWideHighFromImageRepresentation(wide, high, representation);
}
