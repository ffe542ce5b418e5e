/*
 * Opens saved stacks, draws a card through the renderer of its player visualization, and compares
 * the resulting bitmaps or writes them out. A full drawing is a redraw of the whole card's region
 * in a fresh flipped bitmap, so whole cards and partial updates take the same path of clipping,
 * clearing and rendering. The comparing functions read the bitmaps' bytes directly and rely on the
 * layout of four bytes a pixel that flippedCardBitmap creates.
 */
#include "tests/support/CardRendering.h"

#include "deckcore/render/KXGenericVisualization.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace testsupport {

namespace {

// As for every bitmap a render layer makes.
constexpr double kLargestSide = 32768;

} // namespace

// When reading fails the document is dropped, and `error` holds whatever readFromURL put there.
plat::Ref<KXDocumentStoring> openStackDocument(const std::filesystem::path& path, plat::Error* error)
{
    auto document = plat::make<KXDocumentStoring>();
    document->setFileType(KXDocumentType);
    document->setFilePath(path);
    if (!document->readFromURL(path, KXDocumentType, error)) return nullptr;
    return document;
}

plat::Ref<plat::BitmapContext> flippedCardBitmap(plat::Size size)
{
    // Written as a negated conjunction so that NaN is refused too: each comparison with NaN is
    // false. Infinity fails the upper bound.
    if (!(size.width > 0 && size.height > 0 && size.width <= kLargestSide && size.height <= kLargestSide))
        return nullptr;
    const auto width = size_t(std::ceil(size.width)), height = size_t(std::ceil(size.height));
    auto bitmap = plat::BitmapContext::create(
        nullptr, width, height, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!bitmap) return nullptr;
    // The flip uses the rounded height, so that user y = 0 falls on the bitmap's top edge. For a
    // card 299.5 high there are 300 rows: y = 0 maps to 300 and y = 299.5 to 0.5, leaving the
    // spare half row at the bottom.
    bitmap->translateCTM(0, double(height));
    bitmap->scaleCTM(1, -1);
    return bitmap;
}

CountingRenderDelegate::CountingRenderDelegate()
    : controller_(plat::make<KXGenericRenderCacheController>())
{
    setRenderCacheController(controller_.get());
}

void CountingRenderDelegate::rendererDidCacheDrawingInRegionOfRenderLayerAtIndexPath(
    KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path, KXRenderCache* cache)
{
    // A report without a cache is not counted, but the base class gets it all the same.
    if (cache) ++madeCaches;
    KXGenericRenderDelegate::rendererDidCacheDrawingInRegionOfRenderLayerAtIndexPath(renderer, region, path, cache);
}

// A null card, or one without a player visualization of the expected class, leaves renderer_ null;
// draw then answers null and redraw does nothing.
CardRendering::CardRendering(KXCard* card)
    : card_(card)
    , size_(card ? card->cardSize() : plat::Size())
{
    if (!card) return;
    auto* visualization
        = plat::objectCast<KXGenericVisualization>(card->queryQuorInterface(KXPlayerVisualization::protocol()));
    if (visualization) renderer_ = visualization->queryRenderer();
}

plat::Ref<plat::BitmapContext> CardRendering::draw(KXRenderDelegate* delegate, double scale) const
{
    if (!(std::isfinite(scale) && scale > 0)) return nullptr;
    plat::Ref<plat::BitmapContext> bitmap = flippedCardBitmap({ size_.width * scale, size_.height * scale });
    if (!bitmap || !renderer_) return nullptr;
    // Comes after the flip, so regions and drawing stay in card coordinates: at scale 2 the card
    // point (10, 20) lands 20 pixels from the left and 40 from the top.
    bitmap->scaleCTM(scale, scale);
    redraw(bitmap.get(), KXRegion::regionWithRect({ { 0, 0 }, size_ }).get(), delegate);
    return bitmap;
}

void CardRendering::redraw(plat::BitmapContext* bitmap, const KXRegion* region, KXRenderDelegate* delegate) const
{
    if (!bitmap || !region || !renderer_) return;
    // Declared first and so destroyed last: objects autoreleased while drawing live until the
    // context scope has ended.
    plat::AutoreleasePool pool;
    plat::CurrentGraphicsContextScope scope(bitmap);
    plat::setCurrentGraphicsContextFlipped(true);
    bitmap->saveGState();
    // A view invalidates whole pixels: a fractional edge would be cleared and drawn only in part.
    auto rects = region->rectApproximation().value_or(std::vector<plat::Rect> {});
    // Each rectangle grows outwards to whole units: x from 10.4 to 15.6 becomes 10 to 16.
    for (plat::Rect& rect : rects) rect = plat::rectIntegral(rect);
    // The clip keeps layers that reach beyond the region from drawing a second time over pixels
    // that were not cleared, which would darken translucent edges.
    bitmap->clipToRects(rects);
    for (const plat::Rect& rect : rects) bitmap->clearRect(rect);
    // The region is rebuilt from the grown rectangles, so that the renderer covers everything just
    // cleared and not only the region asked for.
    renderer_->drawRegionWithDelegate(KXRegion::regionWithRects(rects).get(), delegate);
    bitmap->restoreGState();
}

bool writePNG(plat::BitmapContext* bitmap, const std::filesystem::path& path)
{
    plat::Ref<plat::Image> image = bitmap ? bitmap->createImage() : nullptr;
    return image && image->writeToFile(path.string(), plat::ImageFileType::PNG);
}

int largestDifference(plat::BitmapContext* a, plat::BitmapContext* b)
{
    // Two bytes differ by at most 255, so 256 cannot be mistaken for a real difference. A null
    // bitmap gives it too.
    if (!a || !b || a->width() != b->width() || a->height() != b->height()) return 256;
    int largest = 0;
    const auto* pa = static_cast<const uint8_t*>(a->data());
    const auto* pb = static_cast<const uint8_t*>(b->data());
    // Each bitmap is stepped by its own bytesPerRow, since rows may be padded; only the width * 4
    // pixel bytes are compared, never the padding.
    for (size_t row = 0; row < a->height(); ++row)
        for (size_t i = 0; i < a->width() * 4; ++i)
            largest = std::max(
                largest, std::abs(int(pa[row * a->bytesPerRow() + i]) - int(pb[row * b->bytesPerRow() + i])));
    return largest;
}

plat::Ref<plat::BitmapContext> differenceBitmap(plat::BitmapContext* a, plat::BitmapContext* b)
{
    if (!a || !b || a->width() != b->width() || a->height() != b->height()) return nullptr;
    auto result = plat::BitmapContext::create(
        nullptr, a->width(), a->height(), 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!result) return nullptr;
    const auto* pa = static_cast<const uint8_t*>(a->data());
    const auto* pb = static_cast<const uint8_t*>(b->data());
    auto* out = static_cast<uint8_t*>(result->data());
    for (size_t row = 0; row < a->height(); ++row)
        for (size_t x = 0; x < a->width(); ++x) {
            const uint8_t* ca = pa + row * a->bytesPerRow() + x * 4;
            const uint8_t* cb = pb + row * b->bytesPerRow() + x * 4;
            uint8_t* c = out + row * result->bytesPerRow() + x * 4;
            // Native order is B, G, R, A: the alpha difference joins each colour's, so that a
            // pixel differing only in coverage shows too.
            const int alpha = std::abs(int(ca[3]) - int(cb[3]));
            // A colour difference of 5 with an alpha difference of 10 gives 15; 200 with 100 would
            // be 300 and is held at 255, as the cast alone would wrap it to 44.
            for (int i = 0; i < 3; ++i) c[i] = uint8_t(std::min(255, std::abs(int(ca[i]) - int(cb[i])) + alpha));
            c[3] = 255;
        }
    return result;
}

} // namespace testsupport

QUOR_DEFINE_CLASS(testsupport::CountingRenderDelegate, "CountingRenderDelegate")
