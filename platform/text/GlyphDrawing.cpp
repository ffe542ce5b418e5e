#include "platform/text/GlyphDrawing.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/text/Font.h"
#include "platform/text/FontFace.h"

#include <cmath>
#include <vector>

namespace plat {

namespace {

// How many device pixels one em covers under the text matrix and the current transform: the
// size at which a colour glyph's strike is chosen.
double devicePixelsPerEm(const GraphicsContext& context, const AffineTransform& text)
{
    AffineTransform toDevice = transformConcat(text, context.getCTM());
    return std::sqrt(std::abs(toDevice.a * toDevice.d - toDevice.b * toDevice.c));
}

Ref<Image> imageOf(FontFace::ColorBitmap& bitmap)
{
    size_t rowBytes = size_t(bitmap.width) * 4;
    auto provider = DataProvider::createWithCopyOfBytes(bitmap.pixels.data(), bitmap.pixels.size());
    // FreeType's colour bitmaps are premultiplied blue, green, red, alpha bytes: ARGB words in
    // little-endian order.
    return Image::create(size_t(bitmap.width), size_t(bitmap.height), 8, 32, rowBytes, ColorSpace::sRGB(),
        BitmapInfo::ByteOrder32Little | uint32_t(ImageAlphaInfo::PremultipliedFirst), provider);
}

struct PlacedImage {
    Ref<Image> image;
    Rect box; // em units
    AffineTransform text; // em units → user space
};

} // namespace

void showGlyphsWithAdvances(
    GraphicsContext& context, const Font& font, std::span<const Glyph> glyphs, std::span<const Size> advances)
{
    const size_t count = std::min(glyphs.size(), advances.size());
    AffineTransform text = context.getTextMatrix();
    const GraphicsFont& graphicsFont = *font.graphicsFont();
    const FontFace& face = graphicsFont.face();
    // Outlines are taken in em units; the text matrix carries the size (and the font's matrix)
    // into user space, as in Basekit's glyph drawing.
    const double em = 1.0 / double(graphicsFont.unitsPerEm());
    const AffineTransform emScale = transformMakeScale(em, em);
    const double pixelsPerEm = face.hasColorGlyphs ? devicePixelsPerEm(context, text) : 0;

    auto path = MutablePath::create();
    std::vector<PlacedImage> images;
    for (size_t i = 0; i < count; ++i) {
        FontFace::ColorBitmap bitmap;
        if (face.hasColorGlyphs && face.colorGlyph(glyphs[i], pixelsPerEm, bitmap)) {
            if (Ref<Image> image = imageOf(bitmap)) images.push_back({ std::move(image), bitmap.box, text });
        } else {
            AffineTransform toUser = transformConcat(emScale, text);
            if (Ref<MutablePath> outline = graphicsFont.createPathForGlyph(glyphs[i], &toUser))
                path->addPath(*outline, nullptr);
        }
        text.tx += advances[i].width;
        text.ty += advances[i].height;
    }

    // Several colour glyphs, or colour glyphs beside outlines, are composited as one so that a
    // shadow or an alpha of the context falls once on the run, as it does on a filled run.
    const bool layer = !images.empty() && (images.size() > 1 || !path->isEmpty());
    if (layer) context.beginTransparencyLayer();
    if (!path->isEmpty()) {
        context.beginPath();
        context.addPath(*path);
        context.fillPath();
    }
    for (const PlacedImage& placed : images) {
        context.saveGState();
        context.concatCTM(placed.text);
        context.drawImage(placed.box, *placed.image);
        context.restoreGState();
    }
    if (layer) context.endTransparencyLayer();
    context.setTextPosition({ text.tx, text.ty });
}

} // namespace plat
