#include "deckcore/util/graphics/NSBitmapImageRep+KXExtensions.h"
#include "deckcore/util/graphics/NSImage+KXImageConvert.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "platform/graphics/BitmapContext.h"

using plat::BitmapContext;
using plat::ColorSpace;
using plat::Ref;

namespace {

struct Layout {
    size_t bitsPerComponent = 8, bitsPerPixel = 32, bytesPerRow = 0;
    Ref<ColorSpace> space;
    uint32_t bitmapInfo = 0;
};

size_t rowsOf16(size_t bytes) { return (bytes + 15) / 16 * 16; }

} // namespace

Ref<plat::Image> quorQuartzImage(const plat::PlatformImage& image)
{
    if (auto* bitmap = quorImageRepOfClass<plat::BitmapImageRep>(image))
        if (auto cgImage = quorCGImage(*bitmap)) return cgImage;
    if (image.representations().empty()) return {};
    const plat::ImageRep& rep = *image.representations().front();
    int64_t wide = rep.pixelsWide(), high = rep.pixelsHigh();
    if (wide <= 0 || high <= 0 || wide > (int64_t(1) << 15) || high > (int64_t(1) << 15)) return {};
    size_t w = size_t(wide), h = size_t(high);

    // The drawing holds true gray values whatever the name's decode array says (a "black" space
    // reads its own samples backwards, but what is drawn here is not its samples), so the image
    // is made without one.
    std::vector<double> decode;
    Layout layout;
    layout.space = quorCGColorSpaceForNameDecode(rep.colorSpaceName(), &decode);
    decode.clear();
    if (!layout.space) layout.space = ColorSpace::deviceRGB();
    size_t components = layout.space->numberOfComponents();
    bool alpha = rep.hasAlpha();
    layout.bitsPerComponent = rep.bitsPerSample() > 0 ? size_t(rep.bitsPerSample()) : 8;
    // A colour bitmap without alpha keeps an unused sample in each pixel: three-sample pixels
    // make no bitmap context.
    size_t samples = components + ((alpha || components == 3) ? 1 : 0);
    layout.bitsPerPixel = samples * layout.bitsPerComponent;
    layout.bytesPerRow = rowsOf16((samples * layout.bitsPerComponent + 7) / 8 * w);
    layout.bitmapInfo = uint32_t(alpha ? plat::ImageAlphaInfo::PremultipliedFirst
            : components == 3          ? plat::ImageAlphaInfo::NoneSkipFirst
                                       : plat::ImageAlphaInfo::None);

    std::vector<uint8_t> pixels(layout.bytesPerRow * h);
    Ref<BitmapContext> context = BitmapContext::create(
        pixels.data(), w, h, layout.bitsPerComponent, layout.bytesPerRow, layout.space, layout.bitmapInfo);
    if (!context) {
        // Layouts the drawing layer cannot draw in (16-bit colour, CMYK): the native one.
        layout = { 8, 32, rowsOf16(4 * w), ColorSpace::deviceRGB(), plat::BitmapInfo::Native };
        pixels.assign(layout.bytesPerRow * h, 0);
        context = BitmapContext::create(pixels.data(), w, h, 8, layout.bytesPerRow, layout.space, layout.bitmapInfo);
        if (!context) return {};
    }
    rep.drawInRect(*context, plat::Rect(0, 0, double(w), double(h)));
    context->flush();
    context = nullptr;
    auto provider = plat::DataProvider::createWithData(plat::Data(std::move(pixels)));
    return plat::Image::create(w, h, layout.bitsPerComponent, layout.bitsPerPixel, layout.bytesPerRow, layout.space,
        layout.bitmapInfo, provider, decode, true, plat::RenderingIntent::Default);
}
