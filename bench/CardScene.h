// The card of the rendering benchmarks, 1280 × 800, holding 50 objects: 45 gradient-filled shapes
// and 5 pictures, 10 of them with a shadow of blur 4 and 5 at opacity 0.5. CardScene builds it in
// the model (with the card's player renderer and a render delegate of its own); CardDirect draws
// the same objects straight with the graphics layer, the yardstick the pipeline is held to.
#pragma once

#include "bench/RatioReporter.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/render/KXGenericVisualization.h"
#include "deckcore/render/KXRenderCacheController.h"
#include "deckcore/render/KXRenderDelegate.h"
#include "deckcore/render/KXShadowMaskBlur.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace cardbench {

using namespace plat;

// With no buffer and a row length of 0 passed in, the stride is the context's choice, so readers
// of the pixels take it from bytesPerRow() instead of assuming width × 4.
inline Ref<BitmapContext> bitmap(int width, int height)
{
    return BitmapContext::create(nullptr, width, height, 8, 0, ColorSpace::deviceRGB(), BitmapInfo::Native);
}

// Walks the raw bytes of both bitmaps by the stride and height of `a`, so both must have the same
// size and layout. The bytes are promoted to int before the subtraction, so a negative difference
// survives until abs.
inline int largestDifference(BitmapContext* a, BitmapContext* b)
{
    int largest = 0;
    const auto *pa = static_cast<const uint8_t*>(a->data()), *pb = static_cast<const uint8_t*>(b->data());
    for (size_t i = 0; i < a->bytesPerRow() * a->height(); ++i) largest = std::max(largest, std::abs(pa[i] - pb[i]));
    return largest;
}

constexpr int kCardWidth = 1280, kCardHeight = 800, kCardObjects = 50;
constexpr double kCardBlur = 4, kCardShadowOpacity = 0.6;
inline const Size kCardShadowOffset { 5, 5 };
// The largest difference of a byte the pipeline and the yardstick may show; a few pixels on the
// antialiased edge of a curve may differ by up to kCardEdgeTolerance (a cached drawing composited
// again rounds them twice).
constexpr int kCardTolerance = 2, kCardEdgeTolerance = 8;
// Goes with the two tolerances: a picture may have at most this many pixels beyond kCardTolerance,
// and no byte beyond kCardEdgeTolerance.
constexpr size_t kCardEdgePixels = 16;

// How many pixels differ by more than `tolerance` in some byte.
inline size_t pixelsBeyond(BitmapContext* a, BitmapContext* b, int tolerance)
{
    size_t count = 0;
    const auto *pa = static_cast<const uint8_t*>(a->data()), *pb = static_cast<const uint8_t*>(b->data());
    for (size_t i = 0; i + 4 <= a->bytesPerRow() * a->height(); i += 4)
        for (size_t k = 0; k < 4; ++k)
            if (std::abs(pa[i + k] - pb[i + k]) > tolerance) {
                ++count;
                // A pixel counts once, however many of its four bytes are off.
                break;
            }
    return count;
}

// One object of the card, shared by the model scene and the direct drawing so that both show the
// same thing. The frame is in card coordinates with y down. `picture` wins over `oval`: object 24
// has both set and is drawn as a picture.
struct CardObjectLayout {
    bool picture, oval, shadow;
    float opacity;
    Rect frame;
    Ref<KXColor> fill;
};

// Depends on the index alone, so each run draws the same card. Index 17 gives kind 2, angle 629 %
// 360 = 269, start green 0.2 + 2 × 0.15 = 0.5 and end blue 0.9 - 1 × 0.2 = 0.7. The remainders
// keep every component within 0 to 1.
inline Ref<KXColor> cardGradient(int index)
{
    auto color = make<KXColor>();
    color->setSolid(false);
    color->setKind(index % 3);
    color->setAngle(float(index * 37 % 360));
    color->setStartColor(Color::createDeviceRGB(0.9, 0.2 + index % 5 * 0.15, 0.1, 1));
    color->setEndColor(Color::createDeviceRGB(0.1, 0.3, 0.9 - index % 4 * 0.2, 1));
    return color;
}

inline std::vector<CardObjectLayout> cardLayouts()
{
    std::vector<CardObjectLayout> layouts;
    for (int i = 0; i < kCardObjects; ++i) {
        CardObjectLayout layout;
        layout.picture = i % 10 == 4;
        layout.oval = i % 3 == 0;
        // Remainders 0 and 5 of ten get a shadow, 4 is a picture and 7 is translucent, so no
        // object combines two of these.
        layout.shadow = i % 5 == 0;
        layout.opacity = i % 10 == 7 ? 0.5f : 1.0f;
        // Object 17 is column 7 of row 1, at x = 7 × 124 + 14 + 30 = 912 and y = 172. Shapes are
        // 136 wide on a step of 124, hence an overlap of 12. In odd rows the last shape spans 1160
        // to 1296 and is cut by the card's right edge.
        const int column = i % 10, row = i / 10;
        // Neighbours in a row overlap a little, so that autogrouping has runs to group.
        layout.frame = { double(column * 124 + 14 + row % 2 * 30), double(row * 152 + 20),
            layout.picture ? 120.0 : 136.0, layout.picture ? 100.0 : 124.0 };
        layout.fill = cardGradient(i);
        layouts.push_back(std::move(layout));
    }
    return layouts;
}

// 120 × 100: bands of colour with a transparent corner.
inline Data cardPicturePNG(int index)
{
    auto context = bitmap(120, 100);
    for (int band = 0; band < 5; ++band) {
        context->setRGBFillColor(0.2 + band * 0.15, 0.5 + index * 0.05, 0.8 - band * 0.1, 1);
        context->fillRect({ 0, band * 20.0, 120, 20 });
    }
    // Clear erases the alpha along with the colour. The ellipse spans x 80 to 140 and y 60 to 120,
    // past the edges of the 120 × 100 bitmap, so its visible part takes in the corner.
    context->setBlendMode(BlendMode::Clear);
    context->fillEllipseInRect({ 80, 60, 60, 60 });
    return context->createImage()->encode(ImageFileType::PNG);
}

// The five pictures of the card, as media the picture objects are made from.
inline std::vector<Ref<KXNewMedia>> cardPictureMedia()
{
    std::vector<Ref<KXNewMedia>> pictures;
    for (int i = 0; i < 5; ++i)
        pictures.push_back(KXNewMedia::initWithDataNameType(cardPicturePNG(i), "Picture.png", "png"));
    return pictures;
}

using bench::peakResidentKiB;

// The outline starts at (0, 0), not at the frame's origin; callers place it, the scene through the
// origin point and CardDirect by translating the context.
inline Ref<BezierPath> cardOutline(const CardObjectLayout& layout)
{
    const Rect bounds { { 0, 0 }, layout.frame.size };
    return layout.oval ? BezierPath::bezierPathWithOvalInRect(bounds) : BezierPath::bezierPathWithRect(bounds);
}

inline Ref<BitmapContext> flippedBitmap()
{
    auto context = bitmap(kCardWidth, kCardHeight);
    // Translation first, then the mirror: a point (x, y) lands at (x, 800 - y), so y = 0 is the
    // top row and y grows downwards as on the card. In the other order the card would land outside
    // the bitmap.
    context->translateCTM(0, kCardHeight);
    context->scaleCTM(1, -1);
    return context;
}

struct CardScene {
    CardScene(const std::vector<CardObjectLayout>& layouts, const std::vector<Ref<KXNewMedia>>& pictures)
    {
        stack = KXUserObject::defaultObject<KXStack>();
        stack->setCardSizeAsString("{1280, 800}");
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        // Counts pictures, not objects, and wraps around the list. CardDirect::draw counts the
        // same way, which keeps the same picture on the same object. The list must not be empty if
        // a layout asks for a picture.
        size_t picture = 0;
        for (const CardObjectLayout& layout : layouts) {
            Ref<KXShadowedObject> object;
            if (layout.picture) {
                auto image = KXImageObject::initWithMedia(pictures[picture++ % pictures.size()].get());
                auto* geometry = query<KXMutableGeometryAttributes>(image.get());
                geometry->setSize(layout.frame.size);
                geometry->setAffineTransform(transformMakeTranslation(layout.frame.origin.x, layout.frame.origin.y));
                image->setQuorOpacity(layout.opacity);
                object = image;
            } else {
                auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
                    cardOutline(layout).get(), layout.frame.origin);
                shape->setBackgroundGraphics(layout.fill.get());
                shape->setStrokeColor(Color::createDeviceRGB(0.1, 0.1, 0.1, 1).get());
                shape->setLineWidth(2);
                shape->setQuorOpacity(layout.opacity);
                object = shape;
            }
            if (layout.shadow) {
                object->setQuorShadowEnabled(true);
                object->setQuorShadowOffset(kCardShadowOffset);
                object->setQuorShadowBlurRadius(float(kCardBlur));
                object->setQuorShadowOpacity(float(kCardShadowOpacity));
            }
            card->addChild(object.get());
            // Pushed once per layout in order, so objects[i] belongs to layouts[i]; move() and
            // CardDirect's `moved` index rely on this.
            objects.push_back(object);
        }
        auto* visualization
            = objectCast<KXGenericVisualization>(card->queryQuorInterface(KXPlayerVisualization::protocol()));
        renderer = visualization->queryRenderer();
        renderer->rootRenderLayer();
        renewCaches();
    }
    // A new delegate over a new controller: nothing cached for this view yet.
    void renewCaches()
    {
        controller = make<KXGenericRenderCacheController>();
        delegate = KXGenericRenderDelegate::delegateWithDrawable(nullptr);
        delegate->setRenderCacheController(controller.get());
    }
    void draw(BitmapContext* context, const KXRegion* region) const
    {
        // Drawing goes through the current context because the delegate was made with no drawable.
        // The flipped flag is set after the scope has made this context current.
        CurrentGraphicsContextScope scope(context);
        setCurrentGraphicsContextFlipped(true);
        context->saveGState();
        // A view invalidates whole pixels.
        auto rects = region->rectApproximation().value_or(std::vector<Rect> {});
        for (Rect& rect : rects) rect = rectIntegral(rect);
        context->clipToRects(rects);
        // Old pixels must go first, or translucent parts and soft edges would blend with the
        // previous pass.
        for (const Rect& rect : rects) context->clearRect(rect);
        // The region is rebuilt from the widened rectangles. With the original one, the fringe
        // added by rounding would be cleared but not asked for again.
        renderer->drawRegionWithDelegate(KXRegion::regionWithRects(rects).get(), delegate.get());
        context->restoreGState();
    }
    // The region of the object's layers before and after it moves by `dx`.
    Ref<KXRegion> move(size_t index, double dx)
    {
        Object* object = objects[index].get();
        auto dirty = KXMutableRegion::region();
        // Must be asked before the transform changes: it covers the place the object leaves, and
        // the second query covers where it arrives. Drop either and stale or missing pixels
        // remain.
        dirty->addRegion(
            renderer->boundingRegionOfAttributeOfQuorObject(&KXAffineTransformAttribute::protocol(), object, {}).get());
        auto* geometry = query<KXMutableGeometryAttributes>(object);
        geometry->setAffineTransform(transformTranslate(geometry->affineTransform(), dx, 0));
        dirty->addRegion(
            renderer->boundingRegionOfAttributeOfQuorObject(&KXAffineTransformAttribute::protocol(), object, {}).get());
        return dirty->copyRegion();
    }

    Ref<KXStack> stack;
    Ref<KXCard> card;
    std::vector<Ref<KXShadowedObject>> objects;
    Ref<KXGenericRenderer> renderer;
    Ref<KXGenericRenderCacheController> controller;
    Ref<KXGenericRenderDelegate> delegate;
};

// The yardstick: the same card drawn straight, in the card's flipped space.
class CardDirect {
public:
    explicit CardDirect(const std::vector<CardObjectLayout>& layouts, const std::vector<Ref<KXNewMedia>>& pictures)
        : layouts_(layouts)
    {
        // Decodes its own copies from cardPicturePNG; of `pictures` just the count is used. The
        // list must therefore be the one from cardPictureMedia, in its order.
        for (int i = 0; i < int(pictures.size()); ++i) pictures_.push_back(Image::createWithData(cardPicturePNG(i)));
        // Pictures get an outline too, though drawContent does not use it, so that outlines_ and
        // layouts_ share one index.
        for (const CardObjectLayout& layout : layouts_) {
            auto path = MutablePath::create();
            cardOutline(layout)->addToGraphicsPath(*path);
            outlines_.push_back(path);
        }
    }
    // Expects a context already flipped to card space, as flippedBitmap gives. With `movedBy` at 0
    // the value of `moved` has no effect; otherwise that one object and its shadow shift sideways,
    // to match a scene after a move.
    void draw(BitmapContext* context, double movedBy = 0, size_t moved = 0) const
    {
        context->saveGState();
        context->setRGBFillColor(1, 1, 1, 1);
        context->fillRect({ 0, 0, kCardWidth, kCardHeight });
        size_t picture = 0;
        for (size_t i = 0; i < layouts_.size(); ++i) {
            const CardObjectLayout& layout = layouts_[i];
            Point origin = layout.frame.origin;
            if (i == moved) origin.x += movedBy;
            Image* image = layout.picture ? pictures_[picture++ % pictures_.size()].get() : nullptr;
            // Before the object itself, so that the shadow lies beneath it but above the objects
            // drawn earlier.
            if (layout.shadow) drawShadow(context, layout, i, origin, image);
            context->saveGState();
            context->translateCTM(origin.x, origin.y);
            context->setAlpha(layout.opacity);
            // Overlapping parts of a translucent shape blend with each other before its alpha.
            const bool layer = layout.opacity < 1 && !image;
            // The 2 wide stroke covers the outermost 1 of the fill. Without the layer, at opacity
            // 0.5 the fill would show through that inner half of the stroke.
            if (layer) context->beginTransparencyLayer();
            drawContent(context, layout, i, image);
            if (layer) context->endTransparencyLayer();
            context->restoreGState();
        }
        context->restoreGState();
    }

private:
    // Draws at (0, 0) in the object's own space, with placement and alpha left to the caller. This
    // lets drawShadow run the same code into its mask, so the shadow follows the exact shape.
    void drawContent(GraphicsContext* context, const CardObjectLayout& layout, size_t index, Image* image) const
    {
        const Rect bounds { { 0, 0 }, layout.frame.size };
        context->saveGState();
        if (image) {
            context->setInterpolationQuality(InterpolationQuality::High);
            // Images are drawn with y up, so the flipped space is mirrored back within the
            // object's height: for a height of 100, y = 0 goes to 100.
            context->concatCTM({ 1, 0, 0, -1, 0, bounds.size.height });
            context->drawImage(bounds, *image);
        } else {
            context->saveGState();
            context->beginPath();
            context->addPath(*outlines_[index]);
            context->clip();
            context->concatCTM({ 1, 0, 0, -1, 0, bounds.size.height });
            layout.fill->drawGradientInContext(*context, bounds, bounds);
            // Drops the clip and the mirroring before the stroke; under the clip, the outer half
            // of the line would be lost.
            context->restoreGState();
            context->setRGBStrokeColor(0.1, 0.1, 0.1, 1);
            context->setLineWidth(2);
            context->beginPath();
            // Clipping used up the current path, so it is added again.
            context->addPath(*outlines_[index]);
            context->strokePath();
        }
        context->restoreGState();
    }

    // The coverage of the object's area moved by (h, −v) into a mask of device pixels, blurred
    // with the shadows' convolution, and black filled through it.
    void drawShadow(
        BitmapContext* context, const CardObjectLayout& layout, size_t index, Point origin, Image* image) const
    {
        // Room on each side for the stroke's outer half and the spread of the blur: 2 + 2 × 4 =
        // 10.
        const double margin = 2 + 2 * kCardBlur;
        // Card coordinates, then device pixels (y up).
        const Rect moved { origin.x + kCardShadowOffset.width - margin, origin.y - kCardShadowOffset.height - margin,
            layout.frame.size.width + 2 * margin, layout.frame.size.height + 2 * margin };
        // Object 0, 136 × 124 at (14, 20), gives a moved rectangle at (9, 5) of 156 × 144, and so
        // a device y of 800 - 5 - 144 = 651. Whole pixels let the mask map one to one onto the
        // bitmap.
        const Rect device = rectIntegral(
            { moved.origin.x, kCardHeight - moved.origin.y - moved.size.height, moved.size.width, moved.size.height });
        const auto width = size_t(device.size.width), height = size_t(device.size.height);
        // Rows are rounded up to a multiple of 16 bytes: a width of 156 gives 160.
        const size_t rowBytes = (width + 15) & ~size_t(15);
        std::vector<uint8_t> coverage(rowBytes * height, 0);
        {
            // Alpha only, so colours are dropped and coverage is kept. The context writes into
            // `coverage`, and the block releases it before the blur reads the buffer.
            auto mask = BitmapContext::create(
                coverage.data(), width, height, 8, rowBytes, nullptr, uint32_t(ImageAlphaInfo::Only));
            // Points pass through these in reverse: shift onto the card, flip to device pixels,
            // then make relative to the mask. Object 0's corner goes to (19, 15), (19, 785) and
            // (10, 134), which is 10 in from the left and the top.
            mask->translateCTM(-device.origin.x, -device.origin.y);
            mask->concatCTM({ 1, 0, 0, -1, 0, kCardHeight });
            mask->translateCTM(origin.x + kCardShadowOffset.width, origin.y - kCardShadowOffset.height);
            drawContent(mask.get(), layout, index, image);
        }
        std::vector<uint8_t> blurred(coverage.size(), 0);
        KXShadowMaskConvolvePlanar8(
            coverage.data(), blurred.data(), width, height, rowBytes, KXShadowMaskKernel::make(kCardBlur, kCardBlur));
        // In an image mask a sample of 0 paints and the maximum blocks. The reversed decode turns
        // that round, so full coverage lets the black through.
        const double decode[2] = { 1, 0 };
        auto maskImage = Image::createMask(
            width, height, 8, 8, rowBytes, DataProvider::createWithData(Data(std::move(blurred))), decode, true);
        context->saveGState();
        // Cancels the flip the context already has, so that `device`, counted with y up, can be
        // used as it is.
        context->concatCTM({ 1, 0, 0, -1, 0, kCardHeight });
        // The shadow fades with its object: the two opacities multiply.
        context->setAlpha(kCardShadowOpacity * layout.opacity);
        context->setRGBFillColor(0, 0, 0, 1);
        context->clipToMask(device, *maskImage);
        context->fillRect(device);
        context->restoreGState();
    }

    // Held as a copy, so the caller's vector may change or go; the gradients themselves are shared
    // through their Refs.
    std::vector<CardObjectLayout> layouts_;
    std::vector<Ref<Image>> pictures_;
    std::vector<Ref<MutablePath>> outlines_;
};

} // namespace cardbench
