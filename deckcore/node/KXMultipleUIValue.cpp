/*
 * Builds the one shared marker object and, on request, renders its localized text into a new
 * image; the text is looked up once, at construction, and each image is drawn from that stored
 * string.
 */
#include "deckcore/node/KXMultipleUIValue.h"

#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/text/NSFont+KXFont.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/text/TextLayout.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXMultipleUIValue, "KXMultipleUIValue")

KXMultipleUIValue::KXMultipleUIValue()
    : stringValue_(
        KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable("<Multiple selection>", "", ""))
{
}

KXMultipleUIValue* KXMultipleUIValue::multipleUIValue()
{
    // Never released: controls compare against this one object.
    static KXMultipleUIValue* shared = plat::make<KXMultipleUIValue>().leak();
    return shared;
}

plat::Ref<plat::PlatformImage> KXMultipleUIValue::imageValueOfSize(plat::Size size) const
{
    auto image = plat::PlatformImage::create(size);
    // Written as a negated range test so that a NaN width or height also fails and returns the
    // image undrawn.
    if (!(size.width >= 1 && size.height >= 1 && size.width <= 16384 && size.height <= 16384)) return image;
    const auto wide = size_t(std::ceil(size.width)), high = size_t(std::ceil(size.height));
    auto bitmap
        = plat::BitmapContext::create(nullptr, wide, high, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    if (!bitmap) return image;
    // The text without attributes: the default font, black, from the top of the image.
    if (plat::Ref<plat::Font> font = KXDefaultTextFont())
        plat::drawTextLaidOut(*bitmap, stringValue_, *font, plat::Rect { { 0, 0 }, size });
    if (plat::Ref<plat::Image> drawn = bitmap->createImage()) {
        auto rep = plat::GraphicsImageRep::create(drawn.get());
        // The bitmap is rounded up to whole pixels, so a width of 100.5 points gives 101 pixels;
        // setting the requested size keeps the representation at 100.5 points.
        rep->setSize(size);
        image->addRepresentation(rep);
    }
    return image;
}
