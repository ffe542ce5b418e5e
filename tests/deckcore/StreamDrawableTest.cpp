// Stream drawables: which rectangles a new frame redraws, what it carries over from the frame
// before, and the renderer drawable that draws an object and follows its visual changes.
#include "RenderTestSupport.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/render/KXRendererStreamDrawable.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Fills what it is asked to draw with its colour (or nothing when `fills` is off) and
// remembers the rectangles of each frame.
class FillingDrawable : public KXStreamDrawable {
    QUOR_OBJECT(FillingDrawable, KXStreamDrawable)
public:
    // The rectangle passed in is ignored and the full bounds are filled, so whatever stays
    // unpainted shows the clip that was in force.
    void drawRect(const plat::Rect&) override
    {
        ++draws;
        // A span owns nothing, and the drawable's list is empty again once the frame is done, so
        // the rectangles are copied.
        std::span<const plat::Rect> rects = getRectsBeingDrawn();
        drawnRects.assign(rects.begin(), rects.end());
        if (!fills) return;
        plat::GraphicsContext* context = plat::currentGraphicsContext();
        context->setRGBFillColor(red, green, blue, 1);
        context->fillRect(bounds);
    }
    // Large enough for the drawables made below, the largest being 100 × 100. A bigger one would
    // be left partly unpainted.
    plat::Rect bounds { 0, 0, 100, 100 };
    double red = 1, green = 0, blue = 0;
    bool fills = true;
    int draws = 0;
    std::vector<plat::Rect> drawnRects;
};

// Bytes (B, G, R, A) of the pixel at (x, y), y counted from the bottom as rectangles are.
std::array<int, 4> pixelAt(CVEPixelBuffer* buffer, size_t x, size_t y)
{
    // Rows are stored from the top down, so y is turned over: in a buffer 30 high, y 5 is row 30 -
    // 1 - 5 = 24. Nothing is checked here, so x and y must lie inside the buffer.
    const auto* p = static_cast<const uint8_t*>(buffer->baseAddress())
        + (buffer->height() - 1 - y) * buffer->bytesPerRow() + x * 4;
    return { p[0], p[1], p[2], p[3] };
}

// In the order pixelAt returns, blue first, so red is the third number.
const std::array<int, 4> kRed { 0, 0, 255, 255 }, kGreen { 0, 255, 0, 255 }, kClear { 0, 0, 0, 0 };

// Unpacks the attachment: 16 bytes a rectangle, four floats for x, y, width and height, so 32
// bytes give two. Without attachment data the list is empty.
std::vector<plat::Rect> changedRectsOf(CVEPixelBuffer* buffer)
{
    plat::Value value = buffer->attachment(kCVEImageBufferChangedRegionKey);
    std::vector<plat::Rect> rects;
    if (!value.isData()) return rects;
    const plat::Data& data = value.asData();
    EXPECT_EQ(data.size() % 16, 0u);
    for (size_t i = 0; i + 16 <= data.size(); i += 16) {
        float f[4];
        // Copied rather than cast, since the bytes need not be aligned for floats.
        std::memcpy(f, data.bytes() + i, 16);
        rects.push_back({ f[0], f[1], f[2], f[3] });
    }
    return rects;
}

// A copy, so that it can still be compared after a later invalidation or frame has changed the
// drawable's list.
std::vector<plat::Rect> listed(const KXStreamDrawable* drawable)
{
    std::span<const plat::Rect> rects = drawable->getRectsBeingDrawn();
    return { rects.begin(), rects.end() };
}

// Overlaps of more than the tolerance between listed rectangles.
bool listOverlaps(const std::vector<plat::Rect>& rects)
{
    constexpr double t = KXStreamDrawable::kInvalidRectTolerance;
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j) {
            // Rectangles that touch share an edge but no area and don't count. Both sides of the
            // overlap must exceed the tolerance, so a long thin sliver is allowed.
            plat::Rect overlap = plat::rectIntersection(rects[i], rects[j]);
            if (!plat::rectIsNull(overlap) && overlap.size.width > t && overlap.size.height > t) return true;
        }
    return false;
}

} // namespace

QUOR_DEFINE_CLASS(FillingDrawable, "FillingDrawable")

TEST(StreamDrawable, TheFirstFrameDrawsEverythingAndSaysSo)
{
    plat::AutoreleasePool pool;
    auto drawable = KXStreamDrawable::drawableWithWidthHeight<FillingDrawable>(100, 50);
    ASSERT_TRUE(drawable);
    // Before the first frame the whole buffer waits to be drawn, but a rectangle outside its 100 ×
    // 50 still needs nothing.
    EXPECT_TRUE(drawable->needsToDrawRect({ 10, 10, 1, 1 }));
    EXPECT_FALSE(drawable->needsToDrawRect({ 200, 10, 1, 1 }));
    drawable->invalidateInRect({ 0, 0, 5, 5 }); // before any frame: nothing to list
    EXPECT_EQ(listed(drawable.get()), (std::vector<plat::Rect> { { 0, 0, 100, 50 } }));

    CVEPixelBuffer* frame = drawable->pixelBuffer();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 100u);
    EXPECT_EQ(frame->height(), 50u);
    EXPECT_EQ(frame->pixelFormatType(), CVEPixelFormatType32BGRA);
    EXPECT_EQ(frame->attachment(kCVEPixelBufferAlphaInfoKey).asInt(), 1);
    EXPECT_EQ(drawable->draws, 1);
    EXPECT_EQ(drawable->drawnRects, (std::vector<plat::Rect> { { 0, 0, 100, 50 } }));
    EXPECT_EQ(changedRectsOf(frame), (std::vector<plat::Rect> { { 0, 0, 100, 50 } }));
    EXPECT_EQ(pixelAt(frame, 0, 0), kRed);
    EXPECT_EQ(pixelAt(frame, 99, 49), kRed);

    // Nothing invalid: the same frame, not drawn again.
    EXPECT_EQ(drawable->pixelBuffer(), frame);
    // The pointer alone would not prove this, since a pool may hand the same buffer out again. The
    // count shows that drawRect was not called.
    EXPECT_EQ(drawable->draws, 1);
    EXPECT_FALSE(drawable->needsToDrawRect({ 10, 10, 1, 1 }));
}

TEST(StreamDrawable, InvalidRectanglesAreClippedAndNeverOverlap)
{
    const double t = KXStreamDrawable::kInvalidRectTolerance;
    struct Case {
        const char* name;
        // Order matters in both: rectangles are invalidated from first to last, and the drawable's
        // list must match in sequence as well as content.
        std::vector<plat::Rect> invalidated, expected;
    };
    // As a rule the listed rectangle stays and the new one gives way. In "overlapping: the parts
    // outside", {10, 10, 20, 20} loses the square from 10 to 20 it shares with {0, 0, 20, 20}; the
    // strip above, {10, 20, 20, 10}, and the piece to the right, {20, 10, 10, 10}, are left. A
    // listed one is dropped when the new one reaches well past it on each side, as {10, 10, 40,
    // 40} does around {20, 20, 10, 10}. With a shared edge it stays and the new one is split.
    const Case cases[] = {
        { "clipped to the buffer", { { -10, 90, 30, 30 } }, { { 0, 90, 20, 10 } } },
        { "outside", { { 200, 200, 10, 10 }, { 100, 0, 10, 10 } }, {} },
        { "twice", { { 10, 10, 20, 20 }, { 10, 10, 20, 20 } }, { { 10, 10, 20, 20 } } },
        { "inside a listed one", { { 10, 10, 50, 50 }, { 20, 20, 5, 5 } }, { { 10, 10, 50, 50 } } },
        { "holding a listed one", { { 5, 5, 5, 5 }, { 20, 20, 10, 10 }, { 10, 10, 40, 40 } },
            { { 5, 5, 5, 5 }, { 10, 10, 40, 40 } } },
        { "holding one within the tolerance on a side", { { 10, 10, 10, 10 }, { 10, 10, 40, 40 } },
            { { 10, 10, 10, 10 }, { 10, 20, 40, 30 }, { 20, 10, 30, 10 } } },
        { "overlapping: the parts outside", { { 0, 0, 20, 20 }, { 10, 10, 20, 20 } },
            { { 0, 0, 20, 20 }, { 10, 20, 20, 10 }, { 20, 10, 10, 10 } } },
        { "overlapping in the middle", { { 40, 40, 20, 20 }, { 30, 50, 40, 5 } },
            { { 40, 40, 20, 20 }, { 30, 50, 10, 5 }, { 60, 50, 10, 5 } } },
        { "touching", { { 0, 0, 10, 10 }, { 10, 0, 10, 10 } }, { { 0, 0, 10, 10 }, { 10, 0, 10, 10 } } },
        { "overlapping by less than the tolerance", { { 0, 0, 10, 10 }, { 10 - t / 2, 0, 10, 10 } },
            { { 0, 0, 10, 10 }, { 10 - t / 2, 0, 10, 10 } } },
        { "empty, not a number, infinite",
            { { 10, 10, 0, 5 }, { kNaN, 0, 5, 5 }, { 0, 0, kNaN, 5 }, { kInf, 0, 5, 5 }, { -kInf, 0, kInf, 5 } }, {} },
        { "negative sizes", { { 50, 50, -10, -20 } }, { { 40, 30, 10, 20 } } },
        { "huge", { { -1e300, -1e300, 2e300, 2e300 } }, { { 0, 0, 100, 100 } } },
        { "infinitely large", { { 0, 0, kInf, kInf } }, { { 0, 0, 100, 100 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drawable = KXStreamDrawable::drawableWithWidthHeight<FillingDrawable>(100, 100);
        // The first frame has to be drawn before invalidating. Until then the list is the whole
        // buffer, and smaller rectangles don't show in it.
        ASSERT_TRUE(drawable && drawable->pixelBuffer());
        // An infinite size is clipped like a large one, so {0, 0, inf, inf} becomes the whole
        // buffer. From an origin of -inf the far edge would be -inf + inf, which is not a number,
        // and the rectangle is dropped. Negative sizes are turned round: {50, 50, -10, -20} is
        // {40, 30, 10, 20}.
        drawable->invalidateInRects(c.invalidated);
        EXPECT_EQ(listed(drawable.get()), c.expected);
        EXPECT_EQ(drawable->needsToDrawRect({ 0, 0, 100, 100 }), !c.expected.empty());
    }
}

TEST(StreamDrawable, ManyInvalidationsCoverWhatWasInvalidatedWithoutOverlaps)
{
    std::mt19937 random(20261214);
    // Places from -20 to 120 let rectangles hang over the edges or miss the buffer, and sizes
    // under 0.5 round to empty ones.
    std::uniform_real_distribution<double> place(-20, 120), size(0, 40);
    auto drawable = KXStreamDrawable::drawableWithWidthHeight<FillingDrawable>(100, 100);
    ASSERT_TRUE(drawable && drawable->pixelBuffer());
    std::vector<plat::Rect> invalidated;
    for (int i = 0; i < 60; ++i) {
        // Whole numbers of this size survive the floats of the changed region, so the lists can be
        // compared exactly at the end. They also keep the edges off the pixel centres sampled
        // below.
        plat::Rect r { std::round(place(random)), std::round(place(random)), std::round(size(random)),
            std::round(size(random)) };
        invalidated.push_back(r);
        drawable->invalidateInRect(r);
        std::vector<plat::Rect> list = listed(drawable.get());
        ASSERT_FALSE(listOverlaps(list)) << "after " << i + 1;
        // Every pixel centre of an invalidated rectangle lies in a listed one, and nothing else.
        for (int x = 0; x < 100; x += 3)
            for (int y = 0; y < 100; y += 3) {
                // Steps of 3 give 34 × 34 = 1156 samples. They lie inside the buffer, so the parts
                // of rectangles outside it need no handling here.
                plat::Point p { x + 0.5, y + 0.5 };
                bool wanted = std::any_of(invalidated.begin(), invalidated.end(),
                    [&](const plat::Rect& r) { return plat::rectContainsPoint(r, p); });
                bool got = std::any_of(
                    list.begin(), list.end(), [&](const plat::Rect& r) { return plat::rectContainsPoint(r, p); });
                ASSERT_EQ(got, wanted) << "at " << x << ", " << y << " after " << i + 1;
            }
    }
    // The frame redraws exactly those rectangles and says so.
    std::vector<plat::Rect> list = listed(drawable.get());
    // Drawing empties the list, so the copy has to be taken before this call.
    CVEPixelBuffer* frame = drawable->pixelBuffer();
    EXPECT_EQ(drawable->drawnRects, list);
    EXPECT_EQ(changedRectsOf(frame), list);
    EXPECT_TRUE(listed(drawable.get()).empty());
}

TEST(StreamDrawable, ANewFrameCarriesOverThePreviousOneOutsideWhatItRedraws)
{
    for (bool clears : { true, false }) {
        SCOPED_TRACE(clears ? "cleared before drawing" : "drawing accumulates");
        plat::AutoreleasePool pool;
        auto drawable = KXStreamDrawable::drawableWithWidthHeight<FillingDrawable>(40, 30);
        ASSERT_TRUE(drawable);
        drawable->setClearsContextBeforeDraw(clears);
        // The reference keeps this buffer in use, so the pool can't hand it out for the second
        // frame.
        plat::Ref<CVEPixelBuffer> first(drawable->pixelBuffer()); // red everywhere

        drawable->red = 0, drawable->green = 1;
        drawable->invalidateInRect({ 0, 0, 10, 10 });
        plat::Ref<CVEPixelBuffer> second(drawable->pixelBuffer());
        ASSERT_NE(second.get(), first.get());
        // The fill covers the full bounds again, so the red pixels checked next can only come from
        // the first frame.
        EXPECT_EQ(pixelAt(second.get(), 5, 5), kGreen);
        EXPECT_EQ(pixelAt(second.get(), 15, 5), kRed); // outside the clip
        EXPECT_EQ(pixelAt(second.get(), 5, 25), kRed);
        EXPECT_EQ(pixelAt(first.get(), 5, 5), kRed); // a frame handed out stays as it was
        EXPECT_EQ(changedRectsOf(second.get()), (std::vector<plat::Rect> { { 0, 0, 10, 10 } }));

        // The pool hands the first buffer out again with its old pixels: the third frame must
        // still show the second frame's green, and its redrawn rectangle starts transparent
        // (or as the frame before, when drawing accumulates).
        first = nullptr;
        // With painting off, the redrawn rectangle shows what it held before drawRect, which is
        // where the two modes differ.
        drawable->fills = false;
        // Covers x 20.5 to 30.5 and y 10.5 to 20.5. Rounded outwards that is pixels 20 to 30 and
        // 10 to 20, so (20, 10) and (30, 20) are touched, while (31, 21) and (19, 15) are not.
        drawable->invalidateInRect({ 20.5, 10.5, 10, 10 });
        CVEPixelBuffer* third = drawable->pixelBuffer();
        EXPECT_EQ(pixelAt(third, 5, 5), kGreen);
        EXPECT_EQ(pixelAt(third, 35, 25), kRed);
        EXPECT_EQ(pixelAt(third, 25, 15), clears ? kClear : kRed);
        EXPECT_EQ(pixelAt(third, 20, 10), clears ? kClear : kRed); // cleared out to whole pixels
        EXPECT_EQ(pixelAt(third, 30, 20), clears ? kClear : kRed);
        EXPECT_EQ(pixelAt(third, 31, 21), kRed);
        EXPECT_EQ(pixelAt(third, 19, 15), kRed);
    }
}

TEST(StreamDrawable, ANewColourSpaceRedrawsEverythingAndTheSameOneNothing)
{
    plat::AutoreleasePool pool;
    auto drawable = KXStreamDrawable::drawableWithWidthHeight<FillingDrawable>(20, 20);
    ASSERT_TRUE(drawable);
    drawable->pixelBuffer();
    auto rgb = plat::ColorSpace::deviceRGB();
    drawable->setColorProfileColorSpace(rgb.get(), nullptr); // the space comes from the profile
    EXPECT_EQ(drawable->colorSpace(), rgb.get());
    CVEPixelBuffer* frame = drawable->pixelBuffer();
    EXPECT_EQ(drawable->draws, 2);
    EXPECT_EQ(changedRectsOf(frame), (std::vector<plat::Rect> { { 0, 0, 20, 20 } }));
    // Starts as the value that is not expected, so the check below proves that the call wrote it.
    CVEAttachmentMode mode = CVEAttachmentMode::ShouldNotPropagate;
    EXPECT_EQ(frame->attachment(kCVEImageBufferCGColorSpaceKey, &mode).asObject(), rgb.get());
    EXPECT_EQ(mode, CVEAttachmentMode::ShouldPropagate);

    // The space now given directly is the one already in use, so neither the frame nor the count
    // may change.
    drawable->setColorProfileColorSpace(rgb.get(), rgb.get());
    EXPECT_EQ(drawable->pixelBuffer(), frame);
    EXPECT_EQ(drawable->draws, 2);
    drawable->setColorProfileColorSpace(nullptr, nullptr);
    EXPECT_NE(drawable->pixelBuffer(), nullptr);
    EXPECT_EQ(drawable->draws, 3);
    drawable->invalidate();
    drawable->pixelBuffer();
    EXPECT_EQ(drawable->drawnRects, (std::vector<plat::Rect> { { 0, 0, 20, 20 } }));
}

TEST(StreamDrawable, SizesThatMakeNoBufferMakeNoDrawable)
{
    EXPECT_FALSE(KXStreamDrawable::drawableWithWidthHeight(0, 10));
    EXPECT_FALSE(KXStreamDrawable::drawableWithWidthHeight(10, 0));
    EXPECT_FALSE(KXStreamDrawable::drawableWithWidthHeight(32769, 10));
    EXPECT_FALSE(KXStreamDrawable::drawableWithWidthHeight(10, UINT32_MAX));
    EXPECT_FALSE(KXStreamDrawable::drawableWithPixelBufferPoolAttributes(nullptr, nullptr));
    // Starts from ordinary attributes and spoils the width alone, so that the width is what gets
    // refused.
    plat::Dictionary notANumber = KXStreamDrawable::pixelBufferAttributesWithWidthHeight(10, 10);
    notANumber.set(kCVEPixelBufferWidthKey, kNaN);
    EXPECT_FALSE(KXStreamDrawable::drawableWithPixelBufferPoolAttributes(nullptr, &notANumber));
    EXPECT_FALSE(KXStreamDrawable::drawableWithWidthHeight<KXRendererStreamDrawable>(0, 0));
    EXPECT_TRUE(KXStreamDrawable::drawableWithWidthHeight(1, 1));
}

namespace {

struct HeardRects : KXRendererStreamDrawableAutoInvalidationDelegate {
    void rendererStreamDrawableDidAutoInvalidateInRects(
        KXRendererStreamDrawable*, std::span<const plat::Rect> rects) override
    {
        // Adds up over several calls, so a test must clear the list before it looks for silence.
        heard.insert(heard.end(), rects.begin(), rects.end());
    }
    std::vector<plat::Rect> heard;
};

// An object of 20 × 10 at the card's origin, drawn red by one layer, into a 40 × 30 drawable
// whose transform turns the card's downward y upwards.
struct RendererScene {
    RendererScene()
    {
        object = renderTestObject({ 20, 10 });
        layer = plat::make<RenderTestLayer>(object.get());
        layer->wantsCache = false;
        visualization = plat::make<RenderTestVisualization>(object.get(), &KXPlayerVisualization::protocol());
        // The lambda holds this, so a scene must stay where it was built and not be copied or
        // moved.
        visualization->tree = [this](const plat::Value&) { return plat::Ref<KXRenderLayer>(layer); };
        renderer = visualization->queryRenderer();
        drawable = KXStreamDrawable::drawableWithWidthHeight<KXRendererStreamDrawable>(40, 30);
        // Sends y to 30 - y: the object's y 0 to 10 on the card lands on 30 down to 20 in the
        // buffer, which are its top rows.
        drawable->setRendererTransform({ 1, 0, 0, -1, 0, 30 });
        drawable->setRenderer(renderer.get());
    }
    // Members are destroyed in reverse order, so the drawable lets go before the renderer and the
    // object it draws, and the pool drains last.
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    plat::Ref<RenderTestObject> object;
    plat::Ref<RenderTestLayer> layer;
    plat::Ref<RenderTestVisualization> visualization;
    plat::Ref<KXGenericRenderer> renderer;
    plat::Ref<KXRendererStreamDrawable> drawable;
};

} // namespace

TEST(RendererStreamDrawable, DrawsTheRendererThroughItsTransform)
{
    RendererScene scene;
    ASSERT_TRUE(scene.drawable && scene.renderer);
    EXPECT_TRUE(scene.drawable->renderDelegate());
    CVEPixelBuffer* frame = scene.drawable->pixelBuffer();
    ASSERT_TRUE(frame);
    EXPECT_EQ(pixelAt(frame, 0, 29), kRed); // the card's top left is the buffer's top left
    // The last pixel inside the 20 × 10 object. The next two lie just past its right and lower
    // edges.
    EXPECT_EQ(pixelAt(frame, 19, 20), kRed);
    EXPECT_EQ(pixelAt(frame, 20, 29), kClear);
    EXPECT_EQ(pixelAt(frame, 0, 19), kClear);

    // The same transform again changes nothing; another one redraws everything.
    scene.drawable->setRendererTransform({ 1, 0, 0, -1, 0, 30 });
    EXPECT_EQ(scene.drawable->pixelBuffer(), frame);
    // Without the flip, y 0 to 10 stays at the bottom, so the red moves from the top left corner
    // to the bottom left.
    scene.drawable->setRendererTransform({ 1, 0, 0, 1, 0, 0 });
    frame = scene.drawable->pixelBuffer();
    EXPECT_EQ(pixelAt(frame, 0, 0), kRed);
    EXPECT_EQ(pixelAt(frame, 0, 29), kClear);

    // Transforms that are not numbers, and no renderer, draw nothing and break nothing.
    scene.drawable->setRendererTransform({ kNaN, 0, 0, kNaN, 0, 0 });
    frame = scene.drawable->pixelBuffer();
    ASSERT_TRUE(frame);
    // This pixel was red in the frame before, so a clear one shows a real redraw and not a
    // carried-over picture.
    EXPECT_EQ(pixelAt(frame, 0, 0), kClear);
    // Zeros throughout squash the object to a point, and such a transform has no inverse.
    scene.drawable->setRendererTransform({ 0, 0, 0, 0, 0, 0 });
    EXPECT_TRUE(scene.drawable->pixelBuffer());
    scene.drawable->setRenderer(nullptr);
    EXPECT_TRUE(scene.drawable->pixelBuffer());
}

TEST(RendererStreamDrawable, AVisualChangeOfTheObjectInvalidatesWhatItTouches)
{
    RendererScene scene;
    HeardRects delegate;
    scene.drawable->setAutoInvalidationDelegate(&delegate);
    scene.drawable->setAutoInvalidates(true);
    // A frame must exist before changes are listed one by one. The reference also keeps its buffer
    // from being reused, so the next frame has to be a different one.
    plat::Ref<CVEPixelBuffer> first(scene.drawable->pixelBuffer());
    ASSERT_TRUE(first);

    plat::query<KXMutableGeometryAttributes>(scene.object.get())->setSize({ 30, 10 });
    ASSERT_FALSE(delegate.heard.empty());
    for (const plat::Rect& r : delegate.heard) {
        EXPECT_EQ(r, plat::rectIntegral(r));
        EXPECT_TRUE(scene.drawable->needsToDrawRect(r));
    }
    CVEPixelBuffer* frame = scene.drawable->pixelBuffer();
    ASSERT_NE(frame, first.get());
    EXPECT_EQ(pixelAt(frame, 25, 29), kRed); // the grown object
    EXPECT_EQ(pixelAt(frame, 0, 29), kRed);
    EXPECT_EQ(pixelAt(frame, 31, 29), kClear);

    // Switched off: further changes leave the frame alone.
    scene.drawable->setAutoInvalidates(false);
    delegate.heard.clear();
    plat::query<KXMutableGeometryAttributes>(scene.object.get())->setSize({ 10, 10 });
    EXPECT_TRUE(delegate.heard.empty());
    // The object is 10 wide by now, but the frame still shows it at 30: without an invalidation
    // nothing is redrawn.
    EXPECT_EQ(scene.drawable->pixelBuffer(), frame);

    // A drawable that goes while observing leaves no registration behind.
    scene.drawable->setAutoInvalidates(true);
    scene.drawable = nullptr;
    plat::query<KXMutableGeometryAttributes>(scene.object.get())->setSize({ 12, 10 });
    EXPECT_TRUE(delegate.heard.empty());
}
