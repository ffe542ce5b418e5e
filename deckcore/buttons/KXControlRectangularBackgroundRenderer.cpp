/*
 * Paints a rectangular control face from up to nine images: four corners, four edges between them
 * and a centre. The renderer holds the images, an optional background colour, the opacity and the
 * fit and tile switches; on each draw it derives the nine destinations afresh from the rectangle,
 * fills the dirty area with the colour, then paints the parts in index order. The view owns one
 * renderer, forwards its settings to it and draws with its own bounds as the face. A new image,
 * colour or fraction also marks the view for redisplay.
 */
#include "deckcore/buttons/KXControlRectangularBackgroundRenderer.h"

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXControlRectangularBackgroundRenderer, "KXControlRectangularBackgroundRenderer")
QUOR_DEFINE_CLASS(KXTexturedView, "KXTexturedView")

plat::PlatformImage* KXControlRectangularBackgroundRenderer::imageForType(int type) const
{
    // An index outside 0 to 8 answers null, so callers cannot tell it from a part with no image.
    return type >= 0 && type < 9 ? textures_[size_t(type)].get() : nullptr;
}

void KXControlRectangularBackgroundRenderer::setImageForType(plat::PlatformImage* image, int type)
{
    if (type >= 0 && type < 9) textures_[size_t(type)] = image;
}

void KXControlRectangularBackgroundRenderer::setFraction(float fraction)
{
    // The flag lets the first call through even when the value equals the initial one; later calls
    // with an equal value change nothing.
    if (fractionValid_ && fraction == fraction_) return;
    fraction_ = fraction;
    fractionValid_ = true;
}

// Leaves the destination as it is. Only the four edges pass through here, but the centre is
// measured from their results, so a change made here also moves or resizes the centre.
plat::Rect KXControlRectangularBackgroundRenderer::correctedDestinationRectForTextureDestinationRect(
    int, plat::Rect destination)
{
    return destination;
}

namespace {

// The size a part is laid out with: its image's, or none for a missing or empty image.
plat::Size partImageSize(const plat::PlatformImage* image)
{
    // Both dimensions must be finite and positive or the whole size becomes zero. That is why the
    // layout can test the width alone to learn whether a part is present, and why no NaN reaches
    // its sums.
    if (!image) return {};
    const plat::Size size = image->size();
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width <= 0 || size.height <= 0) return {};
    return size;
}

// The edges and the centre repeat their image; the corners 0, 2, 6 and 8 are drawn once, fitted to
// their destination.
bool isTiledPart(int type) { return type == 1 || type == 3 || type == 4 || type == 5 || type == 7; }

// Tiles drawn one by one for images without pixels of their own (vector pictures); beyond this
// many the part is left out rather than looping on.
constexpr double kMaxTilesDrawnSingly = 65536;

} // namespace

// Works with y growing upwards: parts 0, 1, 2 lie along the top, 3, 4, 5 across the middle and 6,
// 7, 8 along the bottom. Corners come first, then edges, then the centre, because each group is
// measured from the one before. An empty or non-finite rectangle gives nine empty destinations.
std::array<plat::Rect, 9> KXControlRectangularBackgroundRenderer::destinationRectsForRect(plat::Rect rect)
{
    std::array<plat::Rect, 9> d {};
    if (!plat::rectIsFinite(rect) || rect.size.width <= 0 || rect.size.height <= 0) return d;
    const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    const double hw = w * 0.5, hh = h * 0.5;
    std::array<plat::Size, 9> clamped {};
    // With fitting on, no image takes more than half the face, so opposite corners cannot overlap.
    // On a face 40 wide, corners 30 wide become 20 each and leave the top edge 40 − 20 − 20 = 0;
    // without fitting it gets 40 − 60 = −20, which drawing skips.
    for (size_t i = 0; i < 9; ++i) {
        const plat::Size size = partImageSize(textures_[i].get());
        clamped[i] = { scalesImagesToFit_ && size.width > hw ? hw : size.width,
            scalesImagesToFit_ && size.height > hh ? hh : size.height };
    }
    // A missing part keeps the empty destination, whose zeros the later parts use as they are.
    const auto corner = [&](size_t i, double cx, double cy) {
        if (partImageSize(textures_[i].get()).width > 0) d[i] = { cx, cy, clamped[i].width, clamped[i].height };
    };
    corner(0, x, y + h - clamped[0].height);
    corner(2, x + w - clamped[2].width, y + h - clamped[2].height);
    corner(6, x, y);
    corner(8, x + w - clamped[8].width, y);
    const auto edge = [&](size_t i, plat::Rect r) {
        if (partImageSize(textures_[i].get()).width > 0)
            d[i] = correctedDestinationRectForTextureDestinationRect(int(i), r);
    };
    // Edges fill what the corners leave. On a 100 × 30 face at the origin with 10 × 10 corners and
    // a top image 10 high, the top edge is at (10, 20), 80 × 10.
    edge(1,
        { d[0].origin.x + d[0].size.width, y + h - clamped[1].height, w - d[0].size.width - d[2].size.width,
            clamped[1].height });
    edge(7, { d[6].origin.x + d[6].size.width, y, w - d[6].size.width - d[8].size.width, clamped[7].height });
    edge(3, { x, d[6].origin.y + d[6].size.height, clamped[3].width, h - d[0].size.height - d[6].size.height });
    edge(5,
        { x + w - clamped[5].width, d[8].origin.y + d[8].size.height, clamped[5].width,
            h - d[2].size.height - d[8].size.height });
    // The centre is bounded by the edges, not the corners. With edges 10 thick on that same face
    // it is at (10, 10), 80 × 10.
    if (partImageSize(textures_[4].get()).width > 0)
        d[4] = { d[3].origin.x + d[3].size.width, d[7].origin.y + d[7].size.height,
            w - d[3].size.width - d[5].size.width, h - d[1].size.height - d[7].size.height };
    return d;
}

void KXControlRectangularBackgroundRenderer::drawInRectInvalidRectInView(
    plat::Rect rect, plat::Rect invalidRect, plat::View* view)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    // No dirty rectangle (null or unbounded): the whole face.
    if (!plat::rectIsFinite(invalidRect)) invalidRect = rect;
    // Reached with a non-finite area only when the face itself is non-finite too, which leaves
    // nothing to bound the fill.
    if (!plat::rectIsFinite(invalidRect)) return;
    // The colour covers the dirty area rather than the face, at its own opacity: the fraction
    // applies to the images only.
    if (backgroundColor_) {
        context->saveGState();
        context->setFillColorWithColor(backgroundColor_.get());
        context->fillRect(invalidRect);
        context->restoreGState();
    }
    const std::array<plat::Rect, 9> destinations = destinationRectsForRect(rect);
    const double alpha = fraction();
    for (int type = 0; type < 9; ++type) {
        plat::PlatformImage* image = textures_[size_t(type)].get();
        const plat::Rect destination = destinations[size_t(type)];
        // Edges squeezed below nothing (corners wider than the face) are not drawn.
        if (!image || destination.size.width <= 0 || destination.size.height <= 0) continue;
        if (!plat::rectIntersectsRect(destination, invalidRect)) continue;
        // On whole device pixels.
        plat::Rect tile = plat::rectIntegral(view ? view->convertRectToView(destination, nullptr) : destination);
        if (view) tile = view->convertRectFromView(tile, nullptr);
        if (!plat::rectIsFinite(tile) || tile.size.width <= 0 || tile.size.height <= 0) continue;
        // Saved and restored for each part, so the clips and opacity of one never carry over to
        // the next.
        context->saveGState();
        context->setAlpha(alpha);
        context->setBlendMode(plat::BlendMode::Normal);
        if (shouldTileMiddleParts_ && isTiledPart(type)) {
            const plat::Size size = image->size();
            // An image larger than the part is squeezed to it rather than cropped: one 30 wide in
            // a strip 12 wide gives tiles 12 wide.
            const plat::Size tileSize { std::min(size.width, tile.size.width),
                std::min(size.height, tile.size.height) };
            // Tiles from T's lower left corner, the last ones cut by T (and the dirty rectangle).
            context->clipToRect(tile);
            context->clipToRect(invalidRect);
            // Only a bitmap that yields pixels can use the context's own tiling, which relies on
            // the clips above to stop at the part's border. Everything else takes the loop below.
            auto* bitmap = plat::objectCast<plat::BitmapImageRep>(image->bestRepresentation());
            plat::Ref<plat::Image> pixels = bitmap ? bitmap->graphicsImage() : nullptr;
            if (pixels) {
                context->drawTiledImage({ tile.origin, tileSize }, *pixels);
            } else {
                // The extra one covers the remainder: 25 wide with tiles of 10 gives 2 + 1 = 3
                // columns, the third cut by the clip. An exact fit of 20 also gives 3, the last
                // falling wholly outside. Counting in doubles keeps the product from overflowing
                // before it meets the limit.
                const double rows = std::floor(tile.size.height / tileSize.height) + 1;
                const double columns = std::floor(tile.size.width / tileSize.width) + 1;
                if (rows * columns <= kMaxTilesDrawnSingly)
                    for (double row = 0; row < rows; ++row)
                        for (double column = 0; column < columns; ++column)
                            image->drawInRect(*context,
                                { tile.origin.x + column * tileSize.width, tile.origin.y + row * tileSize.height,
                                    tileSize.width, tileSize.height });
            }
        } else {
            image->drawInRect(*context, tile);
        }
        context->restoreGState();
    }
}

// The renderer is created here and not by construction alone; the other methods check for it, and
// without one they answer defaults and draw nothing.
plat::Ref<KXTexturedView> KXTexturedView::create(plat::Rect frame)
{
    auto view = plat::make<KXTexturedView>();
    view->setFrame(frame);
    view->renderer_ = plat::make<KXControlRectangularBackgroundRenderer>();
    return view;
}

plat::PlatformImage* KXTexturedView::imageForType(int type) const
{
    return renderer_ ? renderer_->imageForType(type) : nullptr;
}

void KXTexturedView::setImageForType(plat::PlatformImage* image, int type)
{
    // Setting the image already held asks for no redraw; the comparison is by pointer, not by
    // content.
    if (!renderer_ || renderer_->imageForType(type) == image) return;
    renderer_->setImageForType(image, type);
    setNeedsDisplay(true);
}

plat::Color* KXTexturedView::backgroundColor() const { return renderer_ ? renderer_->backgroundColor() : nullptr; }

void KXTexturedView::setBackgroundColor(plat::Color* color)
{
    if (renderer_) renderer_->setBackgroundColor(color);
    setNeedsDisplay(true);
}

bool KXTexturedView::scalesTexturesToFit() const { return renderer_ && renderer_->scalesImagesToFit(); }
void KXTexturedView::setScalesTexturesToFit(bool flag)
{
    if (renderer_) renderer_->setScalesImagesToFit(flag);
}
bool KXTexturedView::shouldTileMiddleParts() const { return renderer_ && renderer_->shouldTileMiddleParts(); }
void KXTexturedView::setShouldTileMiddleParts(bool flag)
{
    if (renderer_) renderer_->setShouldTileMiddleParts(flag);
}
float KXTexturedView::fraction() const { return renderer_ ? renderer_->fraction() : 1.0f; }

void KXTexturedView::setFraction(float fraction)
{
    if (!renderer_ || renderer_->fraction() == fraction) return;
    renderer_->setFraction(fraction);
    setNeedsDisplay(true);
}

void KXTexturedView::drawRect(plat::Rect dirtyRect)
{
    if (renderer_) renderer_->drawInRectInvalidRectInView(bounds(), dirtyRect, this);
}
