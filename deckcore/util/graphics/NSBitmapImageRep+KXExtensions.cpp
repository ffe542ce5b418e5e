/*
 * Bridges bitmap representations to the graphics layer. The colour space, bitmap info and image
 * calls pass straight to the bitmap class, while the RGBA functions make a new bitmap and draw a
 * representation into its memory through a temporary context. The version without dimensions only
 * settles the pixel size and leaves all checks on it to the other. Loading this code also
 * registers the release query that the bitmap class consults.
 */
#include "deckcore/util/graphics/NSBitmapImageRep+KXExtensions.h"
#include "deckcore/util/system/KXSystem.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/runtime/Exception.h"

#include <cmath>

using plat::ColorSpace;
using plat::Ref;

namespace {

// The bitmap class asks the core which release it runs as (tests of the core pretend older ones).
[[maybe_unused]] const bool kReleaseQueryRegistered = [] {
    // Registered during static initialisation, with the constant there only to run the lambda. The
    // system is asked when the query is called, not at registration.
    plat::BitmapImageRep::setOlderReleaseQuery([] { return !KXSystem::sharedSystem()->isTigerOrGreater(); });
    return true;
}();

} // namespace

Ref<ColorSpace> quorCGColorSpaceForNameDecode(std::string_view name, std::vector<double>* decode)
{
    return plat::BitmapImageRep::colorSpaceForName(name, decode);
}

Ref<ColorSpace> quorCGColorSpaceAndDecode(const plat::BitmapImageRep& bitmap, std::vector<double>* decode)
{
    return plat::BitmapImageRep::colorSpaceForName(bitmap.colorSpaceName(), decode);
}

uint32_t quorCGBitmapInfo(const plat::BitmapImageRep& bitmap) { return bitmap.graphicsBitmapInfo(); }

Ref<plat::Image> quorCGImage(const plat::BitmapImageRep& bitmap) { return bitmap.graphicsImage(); }

Ref<plat::BitmapImageRep> quorRGBA8888BitmapRepresentationWithWideHighFromImageRepresentation(
    int64_t wide, int64_t high, const plat::ImageRep* representation)
{
    // The cap on the width also keeps the row arithmetic below far from overflow.
    if (!representation || wide <= 0 || high <= 0 || wide > (int64_t(1) << 28)) return {};
    // Rounds up to a multiple of 16: 5 pixels need 20 bytes and get a row of 32, while 4 pixels
    // fit 16 exactly.
    int64_t bytesPerRow = (wide * 4 + 15) / 16 * 16;
    auto bitmap
        = plat::BitmapImageRep::create(wide, high, 8, 4, true, false, plat::DeviceRGBColorSpace, 0, bytesPerRow, 32);
    if (!bitmap) return {};
    bool drawn = false;
    {
        // The context writes straight into the bitmap's bytes, so its row length and sample layout
        // must match those given to create above. The inner scope ends it, after the flush, before
        // the bitmap is handed out.
        auto context = plat::BitmapContext::create(bitmap->bitmapData(), size_t(wide), size_t(high), 8,
            size_t(bytesPerRow), ColorSpace::deviceRGB(), uint32_t(plat::ImageAlphaInfo::PremultipliedLast));
        if (!context) return {};
        plat::Rect all(0, 0, double(wide), double(high));
        context->clearRect(all);
        try {
            drawn = representation->drawInRect(*context, all);
        } catch (const plat::Exception&) {
            // An exception counts as a failed draw, so a partly drawn bitmap is dropped rather
            // than returned.
            drawn = false;
        }
        context->flush();
    }
    return drawn ? bitmap : nullptr;
}

Ref<plat::BitmapImageRep> quorRGBA8888BitmapRepresentationFromImageRepresentation(const plat::ImageRep* representation)
{
    if (!representation) return {};
    auto fromPoints = [](double points) -> int64_t {
        // 10.2 points give 11 pixels. The upper bound keeps the cast in range, and NaN fails the
        // comparison and gives 0.
        return points > 0 && points < double(int64_t(1) << 40) ? int64_t(std::ceil(points)) : 0;
    };
    int64_t wide = representation->pixelsWide(), high = representation->pixelsHigh();
    // Each dimension falls back on its own, so a known width is kept even when the height has to
    // come from points.
    if (wide == 0) wide = fromPoints(representation->size().width);
    if (high == 0) high = fromPoints(representation->size().height);
    return quorRGBA8888BitmapRepresentationWithWideHighFromImageRepresentation(wide, high, representation);
}
