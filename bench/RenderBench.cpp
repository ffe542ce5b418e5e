// The rendering pipeline on 50 gradient-filled stars on card objects, drawn into 1280 × 800:
//   Direct:     the stars drawn straight with the 2D layer (the yardstick);
//   Uncached:   through the renderer and its group layer without a render delegate (goal: at
//               most 1.1 × Direct);
//   Cached:     through renderer, delegate and controller with every star in its cache (goal: at
//               most 0.5 × Direct);
//   MovedRegion: the region reported after one star moved 10 points, redrawn from the caches
//               (goal: at most 0.1 × a first pass, here Uncached).
// The program first draws the scene all three ways and refuses to time them when the pictures
// differ by more than one unit. It then visits 500 groups of 20 cached layers under a 32 MiB
// budget and reports the largest total the controller counted and the cost of the 500th visit
// against the 50th (goal: at most 1.2).
//
// Then a card of the model, 1280 × 800, holding 50 objects: 45 gradient-filled shapes and 5
// pictures, 10 of them with a shadow of blur 4 and 5 at opacity 0.5, drawn through the card's
// player visualization into a flipped bitmap:
//   CardDirect:     the same objects drawn straight with the graphics layer (the yardstick): the
//                   fills through the colour value's own gradient drawing, the shadows as bounded
//                   coverage masks blurred with the same convolution, the translucent shapes
//                   through transparency layers;
//   CardFirstPass:  a card built anew (outside the timing) drawn through a render delegate with
//                   a new cache controller, every cache made on the way (goal: at most 1.3 ×
//                   CardDirect);
//   CardSecondPass: the same card again from its caches (goal: at most 0.3 × CardDirect);
//   CardAfterMove:  one shape moves 10 points (back and forth) and the region its layers report
//                   before and after is drawn again (goal: at most 0.1 × CardFirstPass).
// The pictures of all four are checked equal (within 2 per channel) before anything is timed.
#include "bench/CardScene.h"
#include "bench/RatioReporter.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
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
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/ScreenMetrics.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace plat;
using namespace cardbench;

namespace {

// Draws the same picture directly and through the renderer, compares the pixels, and only then
// times both ways, first for a scene of stars and then for a card. main() builds the scenes as its
// own locals and publishes them through file-level pointers, because a benchmark function receives
// nothing but its state. The order matters: the comparisons also fill the caches that the cached
// runs draw from, and a failed comparison ends the program before anything is registered. The
// visits to 500 groups come last, since they install a memory hook and raise the peak resident
// set.
constexpr int kWidth = 1280, kHeight = 800, kStars = 50;

// A card object with just two units, one for size and one for geometry. makeObject() and StarLayer
// reach them through query(). The classes are named by string, so the compiler does not catch a
// misspelling.
class BenchObject : public KXConcreteCardObject {
    QUOR_OBJECT(BenchObject, KXConcreteCardObject)
public:
    Dictionary defaultUnitClassNames() const override
    {
        return Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" } };
    }
};

Ref<Gradient> starGradient(int index)
{
    // Two colours of four components each, varied by the index so that neighbouring stars differ.
    // For index 7, 7 % 5 = 2 and 7 % 3 = 1, which gives (0.9, 0.4, 0.1, 1) and (0.1, 0.3, 0.6, 1).
    // The pairs repeat after 15 stars.
    const double components[] = { 0.9, 0.2 + index % 5 * 0.1, 0.1, 1, 0.1, 0.3, 0.8 - index % 3 * 0.2, 1 };
    return Gradient::createWithColorComponents(ColorSpace::sRGB(), components, {}, 2);
}

// A five-pointed star filling (0, 0, size) with a gradient.
void drawStar(GraphicsContext* context, Size size, const Gradient& gradient)
{
    context->saveGState();
    context->beginPath();
    for (int i = 0; i < 10; ++i) {
        // Tips and notches alternate in steps of 36 degrees, starting at the top. For a size of
        // 110 × 110, i = 0 gives the tip (55, 110) and i = 1, at 126 degrees with radius 0.38,
        // gives the notch at about (42.7, 71.9). No radius exceeds 1, so the star stays inside its
        // size.
        double radius = i % 2 ? 0.38 : 1.0, angle = M_PI / 2 + i * M_PI / 5;
        Point p { size.width / 2 * (1 + radius * std::cos(angle)), size.height / 2 * (1 + radius * std::sin(angle)) };
        i ? context->addLineToPoint(p) : context->moveToPoint(p);
    }
    context->closePath();
    // The gradient call paints an area, not a path, so the star's shape comes from this clip. It
    // lasts until restoreGState(); without that pair the next star would be cut by this one.
    context->clip();
    // The axis is the diagonal of the star's rectangle. Every point of the rectangle projects
    // between its two ends, so no part of the star lies beyond the gradient.
    context->drawLinearGradient(gradient, { 0, 0 }, { size.width, size.height }, 0);
    context->restoreGState();
}

// Draws one star in its object's own coordinates, from (0, 0) to the object's size. The size is
// read from the object at each call, while the gradient is fixed at construction. Position is not
// handled here: it lives in the object's transform.
class StarLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(StarLayer, KXGenericRenderLayer)
public:
    StarLayer(Object* object, int index)
        : KXGenericRenderLayer(object)
        , gradient_(starGradient(index))
    {
    }
    Size size() const { return query<KXSizeAttributes>(quorObject())->size(); }
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override
    {
        // Size is the one attribute of the object that the drawing reads. A drawing that came to
        // depend on another attribute would have to name it here too.
        set->addAttributeForObject(&KXSizeAttribute::protocol(), quorObject());
    }
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override
    {
        // The bounding region is computed from the size alone, so the same set serves. Keep it in
        // step with calculateBoundingRegion().
        fillVisualizationAttributesSet(set);
    }
    Ref<KXRegion> calculateBoundingRegion() override { return KXRegion::regionWithRect({ { 0, 0 }, size() }); }
    // Agrees to caching whatever the region and the flag, so that the Cached run measures all
    // stars as cached ones.
    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }
    void predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*) override
    {
        // Draws into the current context, which Scene::draw() sets up, and ignores the region: the
        // whole star is drawn and the clip does the cutting. Sharing drawStar() and the gradient
        // with the direct way is what makes the two pictures comparable.
        drawStar(currentGraphicsContext(), size(), *gradient_);
    }
    const Gradient& gradient() const { return *gradient_; }

private:
    Ref<Gradient> gradient_;
};

class BenchVisualization : public KXGenericVisualization {
    QUOR_OBJECT(BenchVisualization, KXGenericVisualization)
public:
    using KXGenericVisualization::KXGenericVisualization;
    // Answers the prepared tree for any options. `root` must therefore be set before a renderer is
    // asked for, as Scene does.
    Ref<KXRenderLayer> expandedRenderLayerTreeWithVisualizationOptions(const Value&) override { return root; }
    Ref<KXRenderLayer> root;
};

Ref<BenchObject> makeObject(Size size, Point origin)
{
    auto object = KXUserObject::defaultObject<BenchObject>();
    auto* geometry = query<KXMutableGeometryAttributes>(object.get());
    geometry->setSize(size);
    // The origin goes into the transform and not into the size, so moving an object later changes
    // its transform alone.
    geometry->setAffineTransform(transformMakeTranslation(origin.x, origin.y));
    return object;
}

// A card with a grid of stars, and all that is needed to draw it either directly or through the
// renderer. `objects` and `layers` are filled in step, so one index means the same star in both.
// The delegate starts without a cache controller from here; whoever builds the scene sets one.
struct Scene {
    Scene(int count, Size canvas, Size starSize)
    {
        card = makeObject(canvas, { 0, 0 });
        group = make<KXGenericGroupRenderLayer>(card.get());
        // The sublayers are added as one group of operations; the matching end call must follow
        // the loop.
        group->beginRenderSublayersOperationGroup();
        // A column is reckoned at 1.3 star widths, more than the 1.25 used for placing, so a row
        // fits the canvas. For 1280 and 110 this is 1280 / 143, so 8 columns. The minimum of 1
        // keeps the divisions below from dividing by zero when a star is too wide for the canvas.
        int columns = std::max(1, int(canvas.width / (starSize.width * 1.3)));
        for (int i = 0; i < count; ++i) {
            // Rounding the steps down puts each star on whole points. With stars of 110 the steps
            // are 137 across and 121 up, so star 17 is in column 1 of row 2, at (141, 246).
            auto object = makeObject(starSize,
                { double(i % columns) * std::floor(starSize.width * 1.25) + 4,
                    double(i / columns) * std::floor(starSize.height * 1.1) + 4 });
            auto layer = make<StarLayer>(object.get(), i);
            group->addRenderSublayer(layer.get(), KXSubobjectRootRenderLayerRole, true, false);
            objects.push_back(object);
            layers.push_back(layer);
        }
        group->endRenderSublayersOperationGroup();
        visualization = make<BenchVisualization>(card.get(), &KXPlayerVisualization::protocol());
        // The root has to be in place before queryRenderer(), because the visualization has no
        // other tree to offer.
        visualization->root = group;
        renderer = visualization->queryRenderer();
        delegate = KXGenericRenderDelegate::delegateWithDrawable(nullptr);
    }
    // Reads each object's present transform, so after a star has moved this gives the reference
    // picture for the new position. It does not clear the context; the caller does, or passes a
    // new bitmap.
    void drawDirect(BitmapContext* context) const
    {
        for (const auto& layer : layers) {
            context->saveGState();
            context->concatCTM(query<KXGeometryAttributes>(layer->quorObject())->affineTransform());
            drawStar(context, layer->size(), layer->gradient());
            context->restoreGState();
        }
    }
    // Redraws just `region`, leaving the rest of the bitmap as it was. A null `through` draws
    // without a render delegate, which is the Uncached case.
    void draw(BitmapContext* context, const KXRegion* region, KXRenderDelegate* through) const
    {
        // StarLayer draws into the current context and not into one passed to it, so this scope
        // has to cover the renderer's call.
        CurrentGraphicsContextScope scope(context);
        context->saveGState();
        auto rects = region->rectApproximation().value_or(std::vector<Rect> {});
        // The clip confines layers that draw more than the region: a star that only touches it
        // would otherwise be painted again over pixels that were not cleared.
        context->clipToRects(rects);
        // Clearing comes before drawing because the soft edges of the stars blend with what is
        // beneath; drawn again over themselves they would grow denser, and the picture would
        // differ from a first pass.
        for (const Rect& rect : rects) context->clearRect(rect);
        renderer->drawRegionWithDelegate(region, through);
        context->restoreGState();
    }

    Ref<BenchObject> card;
    Ref<KXGenericGroupRenderLayer> group;
    std::vector<Ref<BenchObject>> objects;
    std::vector<Ref<StarLayer>> layers;
    Ref<BenchVisualization> visualization;
    Ref<KXGenericRenderer> renderer;
    Ref<KXGenericRenderDelegate> delegate;
};

// Points to a local of main(), which is valid because the benchmarks run before main() returns.
Scene* scene = nullptr;
// `whole` is the full canvas; `moved` is the area of one star before and after its move. main()
// sets both before the benchmarks run.
Ref<KXRegion> whole, moved;
Ref<KXGenericRenderCacheController> controller;

void BM_Direct(benchmark::State& state)
{
    auto context = bitmap(kWidth, kHeight);
    for (auto _ : state) {
        // A pool for each pass releases the pass's temporary objects within the timing, so they
        // neither pile up over many iterations nor go uncounted.
        AutoreleasePool pool;
        // The clearing is timed here because Scene::draw() clears as well; leaving it out would
        // favour the direct way.
        context->clearRect({ 0, 0, kWidth, kHeight });
        scene->drawDirect(context.get());
    }
}

void BM_Uncached(benchmark::State& state)
{
    auto context = bitmap(kWidth, kHeight);
    for (auto _ : state) {
        AutoreleasePool pool;
        scene->draw(context.get(), whole.get(), nullptr);
    }
}

void BM_Cached(benchmark::State& state)
{
    auto context = bitmap(kWidth, kHeight);
    for (auto _ : state) {
        AutoreleasePool pool;
        // The pictures compared in main() were drawn through this same delegate and controller, so
        // the caches have already been made when the timing starts.
        scene->draw(context.get(), whole.get(), scene->delegate.get());
    }
}

void BM_MovedRegion(benchmark::State& state)
{
    auto context = bitmap(kWidth, kHeight);
    for (auto _ : state) {
        AutoreleasePool pool;
        // No star moves here. The move was made once in main(), and each iteration redraws the
        // region it left behind, without the cost of working that region out.
        scene->draw(context.get(), moved.get(), scene->delegate.get());
    }
}

// 500 groups of 20 layers visited in turn through one controller under a 32 MiB budget.
void visitGroups()
{
    // A fixed answer of 128 MiB (128 << 20 = 134,217,728 bytes) keeps the cache budget independent
    // of the machine's real memory.
    KXGenericRenderCacheController::setInstalledMemoryHook([] { return uint64_t(128) << 20; });
    // One controller serves all the groups, so their caches compete for a single budget.
    auto shared = make<KXGenericRenderCacheController>();
    std::vector<std::unique_ptr<Scene>> groups;
    for (int i = 0; i < 500; ++i) {
        AutoreleasePool pool;
        // All scenes are built before the first visit, so that the visit times hold drawing alone.
        // Here 400 / 62.4 gives 6 columns, and the 20 stars fill 4 rows.
        groups.push_back(std::make_unique<Scene>(20, Size { 400, 400 }, Size { 48, 48 }));
        groups.back()->delegate->setRenderCacheController(shared.get());
    }
    auto context = bitmap(400, 400);
    auto region = KXRegion::regionWithRect({ 0, 0, 400, 400 });
    size_t largestTotal = 0;
    std::vector<double> seconds;
    for (auto& group : groups) {
        AutoreleasePool pool;
        auto start = std::chrono::steady_clock::now();
        group->draw(context.get(), region.get(), group->delegate.get());
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Sampled after each visit, outside its timing; a higher total in the middle of a visit
        // would not show.
        largestTotal = std::max(largestTotal, shared->totalRenderCashesSize());
    }
    // A few visits around each point, for a steadier figure.
    auto around = [&](size_t visit) {
        // Nine visits, from visit - 5 to visit + 3, of which the middle one by time is answered.
        // Counting from 0, around(49) covers 44 to 52 and around(494) covers 489 to 497. The
        // argument must lie between 5 and 496 here, or the window leaves the vector, which is why
        // the last visit is represented by 494.
        std::vector<double> window(seconds.begin() + visit - 5, seconds.begin() + visit + 4);
        std::nth_element(window.begin(), window.begin() + 4, window.end());
        return window[4];
    };
    std::printf("500 groups of 20 cached layers: largest total %zu bytes of a %zu-byte budget (%s)\n", largestTotal,
        KXGenericRenderCacheController::renderCacheBudget(),
        largestTotal <= KXGenericRenderCacheController::renderCacheBudget() ? "within" : "OVER");
    std::printf("visit 500 / visit 50: %.3f (goal: at most 1.20)\n", around(494) / around(49));
    // Takes the hook away again, so that the fixed memory size does not outlast this measurement.
    KXGenericRenderCacheController::setInstalledMemoryHook({});
}

// The card benchmarks share these in the same way as `scene`: the pointers refer to locals of
// main(), set before checkCardPictures() runs.
std::vector<CardObjectLayout>* cardLayoutsInUse = nullptr;
std::vector<Ref<KXNewMedia>>* cardPictures = nullptr;
CardScene* cardScene = nullptr;
CardDirect* cardDirect = nullptr;
Ref<KXRegion> cardWhole;
// The index of the shape that moves, in the picture check and in CardAfterMove alike. It must be
// below the number of objects on the card.
constexpr size_t kMovedObject = 17;

void BM_CardDirect(benchmark::State& state)
{
    auto context = flippedBitmap();
    for (auto _ : state) {
        AutoreleasePool pool;
        context->clearRect({ 0, 0, kCardWidth, kCardHeight });
        cardDirect->draw(context.get());
    }
}

void BM_CardFirstPass(benchmark::State& state)
{
    auto context = flippedBitmap();
    for (auto _ : state) {
        // The clock runs only around draw(). It is stopped while the card is built, and again
        // before the inner block ends, so that destroying the card and draining the pool are not
        // timed. It must be running again when the iteration ends.
        state.PauseTiming();
        {
            AutoreleasePool pool;
            // `cardScene` cannot be used here, since its caches exist from the picture check on.
            // The card is declared after the pool and so is destroyed before the pool drains.
            auto fresh = std::make_unique<CardScene>(*cardLayoutsInUse, *cardPictures);
            state.ResumeTiming();
            fresh->draw(context.get(), cardWhole.get());
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}

void BM_CardSecondPass(benchmark::State& state)
{
    auto context = flippedBitmap();
    for (auto _ : state) {
        AutoreleasePool pool;
        // The caches were filled by the picture check, which draws this same card.
        cardScene->draw(context.get(), cardWhole.get());
    }
}

void BM_CardAfterMove(benchmark::State& state)
{
    auto context = flippedBitmap();
    // An untimed full pass, so that the timed redraws fall on a complete picture.
    cardScene->draw(context.get(), cardWhole.get());
    double step = 10;
    for (auto _ : state) {
        AutoreleasePool pool;
        // The move is timed together with the redraw, since finding the region to draw is part of
        // the cost of a change.
        Ref<KXRegion> region = cardScene->move(kMovedObject, step);
        cardScene->draw(context.get(), region.get());
        // Turning round after each pass keeps the shape near its place, where a constant step
        // would carry it off the card.
        step = -step;
    }
}

// Draws the card all ways and compares; false (with the reason) when a picture differs. With
// QUOR_BENCH_PICTURES naming a folder, a mismatch leaves the pictures there.
bool checkCardPictures()
{
    auto direct = flippedBitmap(), first = flippedBitmap(), second = flippedBitmap(), after = flippedBitmap();
    cardDirect->draw(direct.get());
    cardScene->draw(first.get(), cardWhole.get());
    // Counted between the two passes, so the figure is what the first pass alone left behind.
    const size_t caches = cardScene->controller->heldRenderCacheCount();
    cardScene->draw(second.get(), cardWhole.get());
    // The entries stand for the first pass, the second pass and the redraw after a move. The third
    // is filled in below, once the move has been made.
    int differences[3]
        = { largestDifference(direct.get(), first.get()), largestDifference(direct.get(), second.get()), 0 };
    size_t beyond[3] = { pixelsBeyond(direct.get(), first.get(), kCardTolerance),
        pixelsBeyond(direct.get(), second.get(), kCardTolerance), 0 };
    Ref<KXRegion> region = cardScene->move(kMovedObject, 10);
    const Rect moved = region->boundingRect();
    // Only the region is redrawn, over the complete second picture. A region that is too small
    // leaves old pixels standing, and the comparison of whole pictures then finds them.
    cardScene->draw(second.get(), region.get());
    // The reference is drawn in full into a new bitmap, with the same object displaced by the same
    // 10 points.
    cardDirect->draw(after.get(), 10, kMovedObject);
    differences[2] = largestDifference(after.get(), second.get());
    beyond[2] = pixelsBeyond(after.get(), second.get(), kCardTolerance);
    std::printf("card of %d objects: largest pixel difference from direct drawing: first pass %d, second pass %d, "
                "after a move %d (pixels beyond %d: %zu, %zu, %zu); %zu caches; moved region %.0f × %.0f\n",
        kCardObjects, differences[0], differences[1], differences[2], kCardTolerance, beyond[0], beyond[1], beyond[2],
        caches, moved.size.width, moved.size.height);
    bool differ = false;
    // Two limits work together: no pixel may differ by more than kCardEdgeTolerance, and at most
    // kCardEdgePixels pixels may differ by more than kCardTolerance. A few stronger differences
    // therefore pass, but a widespread one does not.
    for (int i = 0; i < 3; ++i) differ |= differences[i] > kCardEdgeTolerance || beyond[i] > kCardEdgePixels;
    if (differ) {
        if (const char* folder = std::getenv("QUOR_BENCH_PICTURES")) {
            const std::pair<BitmapContext*, const char*> pictures[]
                = { { direct.get(), "card-direct.png" }, { first.get(), "card-first.png" },
                      { after.get(), "card-direct-moved.png" }, { second.get(), "card-redrawn-moved.png" } };
            // The result of writing is ignored: the check has failed already, and the pictures are
            // only an aid to finding out why.
            for (auto [picture, name] : pictures)
                (void)picture->createImage()->writeToFile(std::string(folder) + "/" + name, ImageFileType::PNG);
        }
        std::fprintf(stderr, "the card drawn through the renderer differs from direct drawing: not timed\n");
        return false;
    }
    // Puts the shape back and redraws it, so that the timed runs start from the original layout,
    // which CardDirect also draws.
    region = cardScene->move(kMovedObject, -10);
    cardScene->draw(second.get(), region.get());
    return true;
}

} // namespace

QUOR_DEFINE_CLASS(BenchObject, "BenchObject")
QUOR_DEFINE_CLASS(StarLayer, "StarLayer")
QUOR_DEFINE_CLASS(BenchVisualization, "BenchVisualization")

int main(int argc, char** argv)
{
    AutoreleasePool pool;
    // Fixed metrics, set before any scene is built, so the results do not depend on a display.
    setScreenMetricsProvider([] { return ScreenMetrics { { { 0, 0, 1440, 900 } }, 1 }; });
    Scene stars(kStars, { kWidth, kHeight }, { 110, 110 });
    scene = &stars;
    whole = KXRegion::regionWithRect({ 0, 0, kWidth, kHeight });
    controller = make<KXGenericRenderCacheController>();
    stars.delegate->setRenderCacheController(controller.get());

    auto direct = bitmap(kWidth, kHeight), uncached = bitmap(kWidth, kHeight), cached = bitmap(kWidth, kHeight);
    stars.drawDirect(direct.get());
    stars.draw(uncached.get(), whole.get(), nullptr);
    stars.draw(cached.get(), whole.get(), stars.delegate.get());
    // The first of these two passes makes the caches and the second draws from them, so the
    // picture compared below is one that came out of the caches.
    stars.draw(cached.get(), whole.get(), stars.delegate.get());
    int differences[]
        = { largestDifference(direct.get(), uncached.get()), largestDifference(direct.get(), cached.get()) };
    std::printf("largest pixel difference from direct drawing: uncached %d, cached %d; %zu caches\n", differences[0],
        differences[1], controller->heldRenderCacheCount());
    if (differences[0] > 1 || differences[1] > 1) {
        std::fprintf(stderr, "the renderer's picture differs from direct drawing: not timed\n");
        return 1;
    }
    // One star moves 10 points; the region to redraw is its area before and after.
    KXGenericRenderer* renderer = stars.renderer.get();
    // The same index as in `layers`, a star inside the grid at (141, 246).
    Object* star = stars.objects[17].get();
    auto dirty = KXMutableRegion::region();
    // The region has to be asked for both before and after the transform changes: the first clears
    // the star's old place and the second covers its new one. Together they span about x 141 to
    // 261 and y 246 to 356, or 13,200 of 1,024,000 points. The star stays moved for all the timed
    // runs.
    dirty->addRegion(
        renderer->boundingRegionOfAttributeOfQuorObject(&KXAffineTransformAttribute::protocol(), star, {}).get());
    auto* geometry = query<KXMutableGeometryAttributes>(star);
    geometry->setAffineTransform(transformTranslate(geometry->affineTransform(), 10, 0));
    dirty->addRegion(
        renderer->boundingRegionOfAttributeOfQuorObject(&KXAffineTransformAttribute::protocol(), star, {}).get());
    moved = dirty->copyRegion();
    // Drawn over the earlier complete picture, so the comparison with a full direct drawing also
    // shows anything left outside the region.
    stars.draw(cached.get(), moved.get(), stars.delegate.get());
    auto after = bitmap(kWidth, kHeight);
    stars.drawDirect(after.get());
    if (largestDifference(after.get(), cached.get()) > 1) {
        std::fprintf(stderr, "redrawing the moved star's region differs from a full drawing: not timed\n");
        return 1;
    }

    // Both ways of drawing the card, and each card built by CardFirstPass, take these same layouts
    // and pictures, so they differ in method and not in content.
    std::vector<CardObjectLayout> layouts = cardLayouts();
    std::vector<Ref<KXNewMedia>> pictures = cardPictureMedia();
    cardLayoutsInUse = &layouts;
    cardPictures = &pictures;
    CardScene card(layouts, pictures);
    CardDirect cardYardstick(layouts, pictures);
    cardScene = &card;
    cardDirect = &cardYardstick;
    cardWhole = KXRegion::regionWithRect({ 0, 0, kCardWidth, kCardHeight });
    if (!checkCardPictures()) return 1;

    // The names given here are the keys for reporter.time() below, which answers 0 for a name it
    // does not know.
    benchmark::RegisterBenchmark("Direct", BM_Direct)->Unit(benchmark::kMillisecond)->MinTime(0.5);
    benchmark::RegisterBenchmark("Uncached", BM_Uncached)->Unit(benchmark::kMillisecond)->MinTime(0.5);
    benchmark::RegisterBenchmark("Cached", BM_Cached)->Unit(benchmark::kMillisecond)->MinTime(0.5);
    benchmark::RegisterBenchmark("MovedRegion", BM_MovedRegion)->Unit(benchmark::kMillisecond)->MinTime(0.5);
    benchmark::RegisterBenchmark("CardDirect", BM_CardDirect)->Unit(benchmark::kMillisecond)->MinTime(0.5);
    benchmark::RegisterBenchmark("CardFirstPass", BM_CardFirstPass)->Unit(benchmark::kMillisecond)->MinTime(0.5);
    benchmark::RegisterBenchmark("CardSecondPass", BM_CardSecondPass)->Unit(benchmark::kMillisecond)->MinTime(0.5);
    benchmark::RegisterBenchmark("CardAfterMove", BM_CardAfterMove)->Unit(benchmark::kMillisecond)->MinTime(0.5);
    // Pushes out the results of the picture checks before the benchmark library starts its own
    // output.
    std::fflush(stdout);
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    double directTime = reporter.time("Direct"), uncachedTime = reporter.time("Uncached");
    // A time is 0 when the command line filtered the benchmark out; the test keeps the ratios from
    // dividing by zero.
    if (directTime > 0 && uncachedTime > 0) {
        std::printf("Uncached / Direct: %.3f (goal: at most 1.10)\n", uncachedTime / directTime);
        std::printf("Cached / Direct: %.3f (goal: at most 0.50)\n", reporter.time("Cached") / directTime);
        std::printf("MovedRegion / Uncached: %.3f (goal: at most 0.10)\n", reporter.time("MovedRegion") / uncachedTime);
    }
    double cardDirectTime = reporter.time("CardDirect"), cardFirstTime = reporter.time("CardFirstPass");
    if (cardDirectTime > 0 && cardFirstTime > 0) {
        std::printf("CardFirstPass / CardDirect: %.3f (goal: at most 1.30)\n", cardFirstTime / cardDirectTime);
        std::printf("CardSecondPass / CardDirect: %.3f (goal: at most 0.30)\n",
            reporter.time("CardSecondPass") / cardDirectTime);
        std::printf("CardAfterMove / CardFirstPass: %.3f (goal: at most 0.10)\n",
            reporter.time("CardAfterMove") / cardFirstTime);
    }
    // The peak never falls, so it is read once before the group visits and once after; the
    // difference is what the visits added.
    std::printf("peak resident set before the group visits: %ld KiB\n", peakResidentKiB());
    visitGroups();
    std::printf("peak resident set: %ld KiB\n", peakResidentKiB());
    return 0;
}
