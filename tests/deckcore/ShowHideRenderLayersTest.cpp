// The show/hide layers: transparent around the content while no transition runs, the object
// drawn through the effect's renderer while one runs (the content as one image, nothing as the
// other), captured once per transition, and the limits where no cache is made.
#include "RenderTestSupport.h"
#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelBufferPool.h"
#include "deckcore/effects/KXShowHideTransitionNodeUnit.h"
#include "deckcore/effects/KXShowHideTransitionRenderLayers.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/model/KXTransitionRenderer.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/render/KXGenericGroupRenderLayer.h"
#include "deckcore/render/KXPixelBufferRenderCache.h"
#include "deckcore/render/KXRenderCacheController.h"
#include "deckcore/render/KXRenderer.h"
#include "deckcore/util/graphics/NSGraphicsContext+KXExtensions.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "deckcore/util/threads/KXPlaybackClock.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/MainLoopWaiting.h"

#include <cstring>

namespace {

using Slots = KXShowHideTransitionSlotsAttachment;

// The object's transition as the unit holds it, set directly by the tests (no player).
class ShowHideLayersTestAttributes : public plat::Object, public KXMutableShowHideTransitionAttributes {
    QUOR_OBJECT(ShowHideLayersTestAttributes, plat::Object)
public:
    // The node is taken as a plain pointer and handed back as both the interface's object and the
    // observing controller, so whoever observes this attribute ends up observing the node.
    explicit ShowHideLayersTestAttributes(KXNode* node)
        : node_(node)
    {
    }
    plat::Object* quorObject() override { return node_; }
    KXAttributeObserving* attributeObservingController() override { return node_; }
    KXTransition* transition() override { return transition_.get(); }
    double transitionTime() override { return time_; }
    // The will and did notices bracket the assignment. An observer asked during the first still
    // reads the old transition, and during the second the new one. There is no test for an equal
    // value, so setting the same transition again notifies again.
    void setTransition(KXTransition* transition) override
    {
        node_->notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXShowHideTransitionAttribute::protocol());
        transition_ = transition;
        node_->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXShowHideTransitionAttribute::protocol());
    }
    // A step in time is announced under the frame attribute, not the transition attribute. Keeping
    // the two apart is what lets a layer redraw for a new frame without taking it for a new
    // transition and throwing away its captured images.
    void setTime(double time)
    {
        node_->notifyChangeOfAttributeWithUserInfo(
            KXAttributeWillChange, &KXShowHideTransitionFrameAttribute::protocol());
        time_ = time;
        node_->notifyChangeOfAttributeWithUserInfo(
            KXAttributeDidChange, &KXShowHideTransitionFrameAttribute::protocol());
    }

private:
    // Not owned: the node holds this object in its own `attributes_`, so a counted reference back
    // would form a cycle and neither would be freed.
    KXNode* node_;
    plat::Ref<KXTransition> transition_;
    double time_ = 0;
};

// The object kind as the model has it: the transition unit and its own player.
class ShowHideLayersUnitObject : public RenderTestObject {
    QUOR_OBJECT(ShowHideLayersUnitObject, RenderTestObject)
public:
    // Starts from the base class's dictionary and sets one role in it, so the object keeps its
    // other units. The class is given by name, which has to match the name the unit is registered
    // under.
    plat::Dictionary defaultUnitClassNames() const override
    {
        plat::Dictionary units = RenderTestObject::defaultUnitClassNames();
        units.set(KXShowHideTransitionUnitRole, plat::Value("KXShowHideTransitionNodeUnit"));
        return units;
    }
};

// Answers the show/hide protocols from an attributes object the test can drive by hand, so a
// transition and its time change when the test says so and no clock is involved.
class ShowHideLayersTestObject : public RenderTestObject {
    QUOR_OBJECT(ShowHideLayersTestObject, RenderTestObject)
public:
    ShowHideLayersTestAttributes* showHide()
    {
        // Made on first use and kept, so the values a test sets and the values the layers query
        // come from the same instance.
        if (!attributes_) attributes_ = plat::make<ShowHideLayersTestAttributes>(this);
        return attributes_.get();
    }
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override
    {
        // The read-only and the mutable protocol lead to the same object. Anything else goes to
        // the base class, which still has to answer for geometry and the rest.
        if (KXProtocolsEqual(&interface, &KXShowHideTransitionAttributes::protocol())
            || KXProtocolsEqual(&interface, &KXMutableShowHideTransitionAttributes::protocol()))
            return showHide();
        return RenderTestObject::queryNewQuorInterface(interface);
    }

private:
    plat::Ref<ShowHideLayersTestAttributes> attributes_;
};

// Red over the lower half of the object, green over the upper half: a picture turned over shows.
class TwoBandLayer : public RenderTestLayer {
    QUOR_OBJECT(TwoBandLayer, RenderTestLayer)
public:
    using RenderTestLayer::RenderTestLayer;
    // Paints the whole object whatever region is asked for, in the object's own coordinates. At 40
    // × 30 red covers y 0 to 15 and green y 15 to 30; on the card, with the object at (10, 10),
    // the border between them is at y 25.
    void predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*) override
    {
        ++draws;
        plat::GraphicsContext* context = plat::currentGraphicsContext();
        const plat::Rect frame = ownFrame();
        context->setRGBFillColor(1, 0, 0, 1);
        context->fillRect({ 0, 0, frame.size.width, frame.size.height / 2 });
        context->setRGBFillColor(0, 1, 0, 1);
        context->fillRect({ 0, frame.size.height / 2, frame.size.width, frame.size.height / 2 });
    }
};

// Draws the start image below time 1 and the end image from 1 on, and keeps what it is given.
class RecordingRenderer : public KXQuartzTransitionRenderer {
    QUOR_OBJECT(RecordingRenderer, KXQuartzTransitionRenderer)
public:
    explicit RecordingRenderer(plat::Size size)
        : size_(size)
    {
    }
    void setStartImage(plat::Object* image) override { start = image; }
    void setEndImage(plat::Object* image) override { end = image; }
    plat::Size rendererSize() const override { return size_; }
    void setRendererSize(plat::Size size) override { size_ = size; }
    // At time 0 or 0.5 the start image is chosen, at 1 the end image. The time is recorded before
    // the image is looked at, so a frame that has nothing to draw is still counted.
    void renderFrameAtTimeInCoreGraphicsContext(double time, plat::GraphicsContext* context) override
    {
        times.push_back(time);
        auto* buffer = plat::objectCast<CVEPixelBuffer>(time < 1 ? start.get() : end.get());
        // A side that holds no pixel buffer leaves the context untouched, so the pixels there stay
        // clear.
        if (!buffer) return;
        plat::Ref<plat::Image> image = CGEImageCreateWithPixelBuffer(
            buffer, CVEPixelBuffer::LockReadOnly, nullptr, false, plat::RenderingIntent::Default);
        // The image is stretched over the renderer's size, not drawn at its own pixel size, so a
        // buffer captured at another scale still fills the object.
        if (image) context->drawImage({ 0, 0, size_.width, size_.height }, *image);
    }
    plat::Ref<plat::Image> frameImageAtTime(double) override { return nullptr; }

    plat::Ref<plat::Object> start, end;
    std::vector<double> times;

private:
    plat::Size size_;
};

// Hands out recording renderers and keeps the newest in `last`, where a test can read its size and
// times. `made` counts them, so a value of 0 shows that no renderer was asked for.
class RecordingEffect : public KXTransitionEffect {
    QUOR_OBJECT(RecordingEffect, KXTransitionEffect)
public:
    bool hasQuartzRenderer() const override { return true; }
    // Two different times count as two frames, so a draw at a new time has a reason to go to the
    // renderer again.
    bool isNewFrameAtTime(double time, double previousTime) const override { return time != previousTime; }
    plat::Ref<KXQuartzTransitionRenderer> createQuartzRendererForSize(plat::Size size) override
    {
        last = plat::make<RecordingRenderer>(size);
        ++made;
        return last;
    }
    plat::Ref<RecordingRenderer> last;
    int made = 0;
};

// Lets everything draw; offers `proposal` (made on demand under the transform the capture will
// use) when the content is about to be cached.
class ProposingLayerDelegate : public KXRenderLayerDelegate {
    QUOR_OBJECT(ProposingLayerDelegate, KXRenderLayerDelegate)
public:
    KXRenderLayer* renderLayer() override { return nullptr; }
    plat::Ref<KXRenderLayerDelegate> delegateForRenderSublayerAtIndex(uint32_t) override
    {
        return plat::Ref<KXRenderLayerDelegate>(this);
    }
    bool renderLayerShouldBeRenderedInRegion(const KXRegion*) override { return true; }
    KXRenderCachingInfo renderLayerDrawingWillBeCachedInRegion(const KXRegion*) override
    {
        KXRenderCachingInfo info;
        // The current context's transform at this moment is passed on, because a proposed cache
        // has to be described in the same space the capture would use. With no function set, the
        // answer is an empty proposal list and the content is captured normally.
        if (propose)
            info.proposedRenderCaches.push_back(propose(currentQuorCGAffineTransform(plat::currentGraphicsContext())));
        return info;
    }
    bool renderLayerShouldBeDrawnInRegionIntoRenderCache(const KXRegion*, bool) override { return true; }
    KXRenderCachingInfo renderLayerWillCacheDrawingInRegion(const KXRegion*) override { return {}; }
    void renderLayerDidCacheDrawingInRegionIntoRenderCache(const KXRegion*, KXRenderCache*) override { }
    void renderLayerIsDrawnInRegionIntoRenderCache(const KXRegion*, bool) override { }
    void renderLayerDrawingIsCachedInRegionIntoRenderCache(const KXRegion*, KXRenderCache*) override { }
    void renderLayerIsRenderedInRegion(const KXRegion*) override { }

    std::function<plat::Ref<KXRenderCache>(const plat::AffineTransform&)> propose;

protected:
    // Protected, so a delegate can't be put on the stack or deleted by hand; it has to live in a
    // counted reference.
    ~ProposingLayerDelegate() override = default;
};

constexpr size_t kWidth = 100, kHeight = 80;
// Bytes are in the order blue, green, red, alpha, which is why red reads 0, 0, 255, 255.
const std::array<int, 4> kRed { 0, 0, 255, 255 }, kGreen { 0, 255, 0, 255 }, kClear { 0, 0, 0, 0 };

// A 40 × 30 two-band object at (10, 10) of a 100 × 80 card, its show/hide layer in a card group
// drawn by a renderer whose delegate keeps caches, as a view draws it.
class ShowHideRenderLayers : public ::testing::Test {
protected:
    // The object gets its size and place before the layers are built on it, and the content layer
    // is handed to the show/hide layer before that goes into the card group.
    void SetUp() override
    {
        object = plat::staticCast<ShowHideLayersTestObject>(KXUserObject::defaultObject<ShowHideLayersTestObject>());
        auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
        geometry->setSize({ 40, 30 });
        geometry->setAffineTransform(plat::transformMakeTranslation(10, 10));
        content = plat::make<TwoBandLayer>(object.get());
        outer = KXShowHideTransitionRenderLayer::make(object.get());
        // A fatal failure here keeps the test body from running, so the tests can use `outer`
        // without checking it again.
        ASSERT_TRUE(outer);
        outer->setContentRenderLayer(content.get());
        group->addRenderSublayer(outer.get(), KXSubobjectRootRenderLayerRole, true, true);
        visualization->tree = [this](const plat::Value&) { return plat::Ref<KXRenderLayer>(group); };
        delegate->setRenderCacheController(controller.get());
        transition->setEffect(effect.get());
        transition->setDuration(1);
    }

    // A new bitmap for each call, so pixels of an earlier frame can't pass for this one's. The
    // delegate and its cache controller are the fixture's and live on between calls, so caches
    // made in one draw can serve the next.
    plat::Ref<plat::BitmapContext> draw()
    {
        auto bitmap = renderTestBitmap(kWidth, kHeight);
        // The renderer is given no context as an argument; it draws into the current one, so the
        // bitmap has to be made current first.
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        visualization->queryRenderer()->drawRegionWithDelegate(
            KXRegion::regionWithRect({ 0, 0, double(kWidth), double(kHeight) }).get(), delegate.get());
        return bitmap;
    }
    // The object alone, drawn directly.
    plat::Ref<plat::BitmapContext> plain()
    {
        auto bitmap = renderTestBitmap(kWidth, kHeight);
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        // The content is drawn here without the layers around it, so the object's transform is
        // applied by hand. It is read at the time of the call and follows a move made during the
        // test.
        bitmap->concatCTM(plat::query<KXGeometryAttributes>(object.get())->affineTransform());
        content->drawRegionWithDelegate(content->boundingRegion(), nullptr);
        return bitmap;
    }
    // The transition is set last. Its notice then finds the hidden state and the time already in
    // place, and the layers don't start from the direction or the time of an earlier run.
    void start(bool hiding)
    {
        object->setHiddenInPlayer(hiding);
        object->showHide()->setTime(0);
        object->showHide()->setTransition(transition.get());
    }
    int captures() { return outer->transitionRenderLayer()->contentCaptureCount(); }

    // Members are built in the order they are declared and destroyed in reverse. The pool and the
    // screen come first and so outlast the rest, `card` has to precede the group and the
    // visualization made from it, and `drawable` has to precede the delegate that takes its
    // address.
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    plat::Ref<RenderTestObject> card = renderTestObject({ double(kWidth), double(kHeight) });
    plat::Ref<ShowHideLayersTestObject> object;
    plat::Ref<TwoBandLayer> content;
    plat::Ref<KXShowHideTransitionRenderLayer> outer;
    plat::Ref<KXGenericGroupRenderLayer> group = plat::make<KXGenericGroupRenderLayer>(card.get());
    plat::Ref<RenderTestVisualization> visualization
        = plat::make<RenderTestVisualization>(card.get(), &KXPlayerVisualization::protocol());
    RenderTestDrawable drawable;
    plat::Ref<KXGenericRenderDelegate> delegate = KXGenericRenderDelegate::delegateWithDrawable(&drawable);
    plat::Ref<KXGenericRenderCacheController> controller = plat::make<KXGenericRenderCacheController>();
    plat::Ref<RecordingEffect> effect = plat::make<RecordingEffect>();
    plat::Ref<KXTransition> transition = plat::make<KXTransition>("Fade");
};

} // namespace

QUOR_DEFINE_CLASS(ShowHideLayersTestAttributes, "ShowHideLayersTestAttributes",
    [](plat::Class& c) { c.adopt(KXMutableShowHideTransitionAttributes::protocol()); })
QUOR_DEFINE_CLASS(ShowHideLayersUnitObject, "ShowHideLayersUnitObject",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new ShowHideLayersUnitObject(); }); })
QUOR_DEFINE_CLASS(ShowHideLayersTestObject, "ShowHideLayersTestObject",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new ShowHideLayersTestObject(); }); })
QUOR_DEFINE_CLASS(TwoBandLayer, "ShowHideLayersTwoBandLayer")
QUOR_DEFINE_CLASS(RecordingRenderer, "ShowHideLayersRecordingRenderer")
QUOR_DEFINE_CLASS(RecordingEffect, "ShowHideLayersRecordingEffect")
QUOR_DEFINE_CLASS(ProposingLayerDelegate, "ShowHideLayersProposingLayerDelegate")

TEST_F(ShowHideRenderLayers, WithoutTransitionTheContentShowsUnlessHidden)
{
    // With no transition the content is the direct sublayer of the outer layer. The middle layer
    // already exists but has no sublayers.
    ASSERT_EQ(outer->renderSublayerCount(), 1u);
    EXPECT_EQ(outer->renderSublayerAtIndex(0), content.get());
    EXPECT_EQ(outer->roleOfRenderSublayerAtIndex(0), KXObjectContentRenderLayerRole);
    EXPECT_EQ(outer->transitionRenderLayer()->renderSublayerCount(), 0u);
    EXPECT_EQ(outer->boundingRegion()->boundingRect(), (plat::Rect { 0, 0, 40, 30 }));
    EXPECT_EQ(testsupport::largestDifference(draw().get(), plain().get()), 0);

    object->setHiddenInPlayer(true);
    // Hidden with no transition running, the layer reports itself empty and its bounds vanish,
    // although the content layer is still set.
    EXPECT_TRUE(outer->isEmpty());
    EXPECT_TRUE(outer->boundingRegion()->isEmpty());
    // (30, 25) is the centre of the object, which covers x 10 to 50 and y 10 to 40 on the card.
    EXPECT_EQ(renderTestPixelAtPoint(draw().get(), 30, 25), kClear);

    // A running transition puts the middle layer in place, with the inner layer and the content.
    object->showHide()->setTransition(transition.get());
    // The object is still hidden here; the transition alone makes the layer count as filled again,
    // since a hide has to be seen while it runs.
    EXPECT_FALSE(outer->isEmpty());
    EXPECT_EQ(outer->roleOfRenderSublayerAtIndex(0), KXShowHideTransitionRenderLayerRole);
    auto* middle = outer->transitionRenderLayer();
    EXPECT_EQ(outer->renderSublayerAtIndex(0), middle);
    // Sublayer 0 is the layer that draws through the renderer, and sublayer 1 is the content it
    // takes its image from. The count is asserted first because the lines below index into the
    // list.
    ASSERT_EQ(middle->renderSublayerCount(), 2u);
    EXPECT_EQ(middle->roleOfRenderSublayerAtIndex(0), KXShowHideTransitionRendererRenderLayerRole);
    EXPECT_EQ(middle->renderSublayerAtIndex(1), content.get());
    EXPECT_EQ(middle->roleOfRenderSublayerAtIndex(1), KXShowHideTransitionContentRenderLayerRole);
    auto* inner = middle->transitionRendererRenderLayer();
    ASSERT_EQ(inner->renderSublayerCount(), 1u);
    EXPECT_EQ(inner->roleOfRenderSublayerAtIndex(0), KXShowHideTransitionRendererContentRenderLayerRole);
    // The bounds are in the object's own coordinates, so the object's place at (10, 10) doesn't
    // appear in them.
    EXPECT_EQ(outer->boundingRegion()->boundingRect(), (plat::Rect { 0, 0, 40, 30 }));
}

TEST_F(ShowHideRenderLayers, HidingGoesFromTheContentToNothingAndShowingTheReverse)
{
    // Both directions run on the same object, layers and effect, so the second pass also checks
    // that nothing of the first is left over.
    for (bool hiding : { true, false }) {
        SCOPED_TRACE(hiding ? "hiding" : "showing");
        start(hiding);
        auto first = draw();
        ASSERT_TRUE(effect->last);
        // The renderer is sized to the object, 40 × 30, and not to the 100 × 80 card.
        EXPECT_EQ(effect->last->rendererSize(), (plat::Size { 40, 30 }));
        // Upright and in place: the same pixels as the object drawn directly, or none at all.
        if (hiding)
            EXPECT_EQ(testsupport::largestDifference(first.get(), plain().get()), 0);
        else
            EXPECT_EQ(renderTestPixelAtPoint(first.get(), 30, 25), kClear);
        // Time 1 is the first at which the recording renderer takes the end image: nothing when
        // hiding, the content when showing.
        object->showHide()->setTime(1);
        auto last = draw();
        if (hiding)
            EXPECT_EQ(renderTestPixelAtPoint(last.get(), 30, 25), kClear);
        else
            EXPECT_EQ(testsupport::largestDifference(last.get(), plain().get()), 0);
        // (5, 5) lies outside the object, whose corner is at (10, 10), so a picture laid in the
        // wrong place or drawn too large would show here.
        EXPECT_EQ(renderTestPixelAtPoint(last.get(), 5, 5), kClear);
        // One capture for the whole transition; each frame asked the renderer once.
        EXPECT_EQ(captures(), 1);
        // The list is exactly 0 and 1 in the second pass too, which holds only if that pass got a
        // renderer of its own. One shared by both passes would have four entries.
        EXPECT_EQ(effect->last->times, (std::vector<double> { 0, 1 }));
        // The end of the transition: the object as it now is (shown, or gone).
        object->showHide()->setTransition(nullptr);
        if (hiding)
            EXPECT_EQ(renderTestPixelAtPoint(draw().get(), 30, 25), kClear);
        else
            EXPECT_EQ(testsupport::largestDifference(draw().get(), plain().get()), 0);
        object->showHide()->setTime(0);
    }
}

TEST_F(ShowHideRenderLayers, MovingOrResizingKeepsTheCapturedImagesOnTheNewBounds)
{
    // One frame is drawn before anything moves, so the images are captured at the old place and
    // size.
    start(true);
    draw();
    ASSERT_EQ(captures(), 1);
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
    // The object now covers x 30 to 70 and y 20 to 50, red below y 35 and green above it. The
    // point (15, 25) was inside the object at its old place and has to be clear now.
    geometry->setAffineTransform(plat::transformMakeTranslation(30, 20));
    auto moved = draw();
    EXPECT_EQ(renderTestPixelAtPoint(moved.get(), 35, 25), kRed);
    EXPECT_EQ(renderTestPixelAtPoint(moved.get(), 35, 45), kGreen);
    EXPECT_EQ(renderTestPixelAtPoint(moved.get(), 15, 25), kClear);

    // Wider: the picture covers the new bounds.
    geometry->setSize({ 60, 30 });
    // At 60 wide the object reaches from x 30 to 90. The point at x 85 was beyond the old edge at
    // 70, so it has colour only if the picture was stretched, and x 95 is still outside.
    auto wider = draw();
    EXPECT_EQ(renderTestPixelAtPoint(wider.get(), 85, 25), kRed);
    EXPECT_EQ(renderTestPixelAtPoint(wider.get(), 85, 45), kGreen);
    EXPECT_EQ(renderTestPixelAtPoint(wider.get(), 95, 25), kClear);

    // The inner cache itself is re-mapped, not dropped, by a change other than the transition's:
    // its pictures are laid from the bounds it was made for onto the present ones.
    auto* inner = outer->transitionRenderLayer()->transitionRendererRenderLayer();
    ASSERT_FALSE(inner->sharedRenderCaches().empty());
    // A counted reference of the test's own, so the cache can still be asked for its validness
    // after the layer has let go of it.
    plat::Ref<KXRenderCache> cache = inner->sharedRenderCaches().back();
    // The transform and the rectangle are read before the resize below, because the resize changes
    // both on this same cache object.
    const plat::AffineTransform before = cache->affineTransform();
    const plat::Rect made = cache->attachmentForKey(KXObjectCacheRectKey).asRect();
    geometry->setSize({ made.size.width * 2, made.size.height });
    EXPECT_EQ(cache->validness(), 1.0f);
    EXPECT_TRUE(cache->containsRegion(inner->boundingRegion()));
    // For an old width w, a point at 2w in the new bounds is first scaled by 0.5 to w and then
    // goes through the old transform. It thus lands on the pixel that was made for the old right
    // edge.
    EXPECT_EQ(cache->affineTransform(), plat::transformConcat(plat::transformMakeScale(0.5, 1), before));
    EXPECT_EQ(cache->attachmentForKey(KXObjectCacheRectKey).asRect().size.width, made.size.width * 2);
    // A new transition drops it.
    auto another = plat::make<KXTransition>("Push");
    // The new transition shares the first one's effect, so it is the change of transition that
    // makes the cache invalid, not a change of effect.
    another->setEffect(effect.get());
    object->showHide()->setTransition(another.get());
    EXPECT_EQ(cache->validness(), 0.0f);
}

// Offers the layer a ready-made blue picture of the content in place of a capture. A shift by
// whole pixels, such as 2 across or 3 up, still lines up with the pixel grid and is accepted; a
// shift of 0.5 would need resampling, so the content is captured instead.
TEST_F(ShowHideRenderLayers, AProposedContentCacheServesWhenItsPixelsLineUp)
{
    const struct {
        plat::Size offset;
        bool reused;
    } cases[] = { { { 2, 0 }, true }, { { 0, 3 }, true }, { { 0.5, 0 }, false } };
    for (const auto& c : cases) {
        // The sum gives 2, 3 and 0.5, enough to tell the cases apart in a failure message.
        SCOPED_TRACE(c.offset.width + c.offset.height);
        auto layerDelegate = plat::make<ProposingLayerDelegate>();
        layerDelegate->propose = [&](const plat::AffineTransform& transform) {
            plat::AffineTransform moved = transform;
            moved.tx += c.offset.width;
            moved.ty += c.offset.height;
            // Blue everywhere, so that whichever picture the renderer got shows.
            auto buffer = CVEPixelBuffer::create(40, 30, CVEPixelFormatType32BGRA);
            // The base address may be used only between lock and unlock, so the filling is done
            // inside the pair.
            buffer->lockBaseAddress(0);
            auto* bytes = static_cast<uint8_t*>(buffer->baseAddress());
            // Copies one four-byte pixel at a time: blue 255, alpha 255. The bound `i + 3` keeps
            // the last copy inside the buffer, and the length is given because the bytes contain
            // zeros.
            for (size_t i = 0; i + 3 < buffer->dataSize(); i += 4) std::memcpy(bytes + i, "\xff\0\0\xff", 4);
            buffer->unlockBaseAddress(0);
            return plat::Ref<KXRenderCache>(
                plat::make<KXPixelBufferRenderCache>(buffer, content.get(), moved, 1.0f, 1.0f, nullptr));
        };
        // A new layer for each case, so the capture count starts at 0 and no cache of the case
        // before can be picked up.
        auto fresh = KXShowHideTransitionRenderLayer::make(object.get());
        fresh->setContentRenderLayer(content.get());
        start(true);
        auto bitmap = renderTestBitmap(kWidth, kHeight);
        {
            plat::CurrentGraphicsContextScope scope(bitmap.get());
            // This layer isn't in the card group, so the object's place has to be put on the
            // context by hand.
            bitmap->concatCTM(plat::transformMakeTranslation(10, 10));
            fresh->drawRegionWithDelegate(fresh->boundingRegion(), layerDelegate.get());
        }
        // An accepted proposal shows twice: no capture is counted, and the pixel is blue. After a
        // refusal there is one capture, and (30, 15) is red because it lies in the lower band, y
        // 10 to 25.
        EXPECT_EQ(fresh->transitionRenderLayer()->contentCaptureCount(), c.reused ? 0 : 1);
        EXPECT_EQ(
            renderTestPixelAtPoint(bitmap.get(), 30, 15), c.reused ? (std::array<int, 4> { 255, 0, 0, 255 }) : kRed);
        // Ends the run, so `start` in the next case begins from an object with no transition.
        object->showHide()->setTransition(nullptr);
    }
}

TEST_F(ShowHideRenderLayers, NoCacheWithoutAnOuterLayerADegenerateTransformOrBeyondTheLimit)
{
    start(true);
    auto* middle = outer->transitionRenderLayer();
    auto bitmap = renderTestBitmap(kWidth, kHeight);
    plat::CurrentGraphicsContextScope scope(bitmap.get());
    // Asked on its own, the middle layer has nobody to hand its renderer to.
    plat::Ref<KXRenderCache> cache;
    // The refusal has to come early: the call returns false, leaves `cache` unset and hasn't asked
    // the effect for a renderer.
    EXPECT_FALSE(middle->cacheRenderingInRegion(
        middle->boundingRegion(), plat::transformIdentity(), nullptr, 1.0f, nullptr, true, false, &cache));
    EXPECT_FALSE(cache);
    EXPECT_EQ(effect->made, 0);

    // Squashed flat, or far larger than any screen: no renderer, no buffers, nothing drawn.
    const struct {
        // The first case has a y scale of 0, so its determinant is 1 × 0 − 0 × 0 = 0 and it can't
        // be inverted. The second has a plain transform but a 30000 × 30000 object: 900 million
        // pixels, or 3.6 billion bytes at four bytes each.
        plat::AffineTransform transform;
        plat::Size size;
    } cases[] = { { { 1, 0, 0, 0, 10, 10 }, { 40, 30 } }, { { 1, 0, 0, 1, 10, 10 }, { 30000, 30000 } } };
    for (const auto& c : cases) {
        plat::query<KXMutableGeometryAttributes>(object.get())->setSize(c.size);
        // Saved and restored around each case, otherwise the flat transform of the first would
        // still be in force in the second.
        bitmap->saveGState();
        bitmap->concatCTM(c.transform);
        outer->drawRegionWithDelegate(outer->boundingRegion(), nullptr);
        bitmap->restoreGState();
        EXPECT_EQ(effect->made, 0);
        // In the second case the point lies well inside the object, so content drawn directly in
        // place of the effect would colour it.
        EXPECT_EQ(renderTestPixelAtPoint(bitmap.get(), 30, 25), kClear);
    }
    // The attachments are as they were before the pass.
    EXPECT_FALSE(Slots::slotsForKey(bitmap.get(), KXCGEContextQuartzTransitionRendererConsumerKey));
    EXPECT_FALSE(Slots::slotsForKey(bitmap.get(), KXCGEContextQuartzTransitionRendererAffineTransformConsumerKey));
}

// Two separate checks: how the transform for a cache is derived from the context's, and that the
// slots attached to a context are put back when their scope ends.
TEST(ShowHideRenderLayersParts, TheCachingTransformKeepsScaleAndTheSubpixelOffsetOnly)
{
    using Inner = KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer;
    const struct {
        plat::AffineTransform in, out;
    } cases[] = {
        { { 1, 0, 0, 1, 10.25, 20.5 }, { 1, 0, 0, -1, 0.25, -0.5 } },
        { { 2, 0, 0, -2, 3.5, 7.75 }, { 2, 0, 0, -2, 0.5, 0.75 } },
        // A quarter turn: the scale stays, the turn goes.
        { { 0, 3, -3, 0, 0, 0 }, { 3, 0, 0, -3, 0, 0 } },
    };
    for (const auto& c : cases) {
        // The results have a negative y scale whichever way the input faces. In the first case y
        // is turned over, so the 0.5 left of 20.5 becomes −0.5; the second comes in already turned
        // over, and 7.75 leaves 0.75 with its sign kept. In the quarter turn the scale 3 is found
        // from the length of the axes, as `a` and `d` are 0.
        plat::AffineTransform t = Inner::cachingTransformForTransform(c.in);
        EXPECT_NEAR(t.a, c.out.a, 1e-9);
        EXPECT_NEAR(t.b, c.out.b, 1e-9);
        EXPECT_NEAR(t.c, c.out.c, 1e-9);
        EXPECT_NEAR(t.d, c.out.d, 1e-9);
        EXPECT_NEAR(t.tx, c.out.tx, 1e-9);
        EXPECT_NEAR(t.ty, c.out.ty, 1e-9);
    }
    // A y scale of 0 gives a result that isn't finite, and that is how a caller can tell that no
    // cache is possible.
    EXPECT_FALSE(plat::transformIsFinite(Inner::cachingTransformForTransform({ 1, 0, 0, 0, 5, 5 })));
    // Whatever ends the scope, the attachments come back.
    auto bitmap = renderTestBitmap(4, 4);
    // Declared before the attachments that point to them, so the slots are destroyed after those
    // attachments.
    KXShowHideTransitionSlots outerSlots, innerSlots;
    Slots outerAttachment(bitmap.get(), &outerSlots, Slots::Renderer);
    try {
        Slots attached(bitmap.get(), &innerSlots, Slots::Renderer | Slots::PixelBufferPool);
        EXPECT_EQ(Slots::slotsForKey(bitmap.get(), KXCGEContextQuartzTransitionRendererConsumerKey), &innerSlots);
        // Leaves the block by an exception, so `attached` is destroyed by unwinding before the
        // handler is entered.
        throw std::runtime_error("drawing failed");
    } catch (const std::runtime_error&) {
    }
    // The renderer key was taken over by the inner scope and goes back to the outer slots. The
    // pool key had nothing attached before, so it goes back to nothing.
    EXPECT_EQ(Slots::slotsForKey(bitmap.get(), KXCGEContextQuartzTransitionRendererConsumerKey), &outerSlots);
    EXPECT_FALSE(Slots::slotsForKey(bitmap.get(), KXCGEContextQuartzTransitionRendererPixelBufferPoolConsumerKey));
}

// The same layers, now fed by the object's real unit and its player, to check that its notices and
// times reach them without a test object in between.
TEST(ShowHideRenderLayersWithTheUnit, TheUnitsTransitionAndFramesReachTheLayers)
{
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    double now = 50;
    // Playback time is read from `now`, so the transition advances when the test adds to it and
    // not with real time.
    KXPlaybackClock::Override clock([&] { return now; });
    auto object = KXUserObject::defaultObject<ShowHideLayersUnitObject>();
    plat::query<KXMutableGeometryAttributes>(object.get())->setSize({ 40, 30 });
    auto content = plat::make<TwoBandLayer>(object.get());
    auto outer = KXShowHideTransitionRenderLayer::make(object.get());
    ASSERT_TRUE(outer);
    outer->setContentRenderLayer(content.get());
    auto effect = plat::make<RecordingEffect>();
    auto transition = plat::make<KXTransition>("Fade");
    transition->setEffect(effect.get());
    transition->setDuration(1);
    auto draw = [&] {
        auto bitmap = renderTestBitmap(kWidth, kHeight);
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        // Drawn with no transform and no delegate: the object sits at the origin, and (5, 5) falls
        // in its red band, y 0 to 15.
        outer->drawRegionWithDelegate(outer->boundingRegion(), nullptr);
        return renderTestPixelAtPoint(bitmap.get(), 5, 5);
    };
    ASSERT_EQ(draw(), kRed);

    // Hidden, then the unit plays the hide: the content until the end, nothing after it.
    object->setHiddenInPlayer(true);
    // Hidden and with no transition yet, so the object is gone at once. Setting the transition
    // below brings the content back as the start of the hide.
    EXPECT_EQ(draw(), kClear);
    auto* attributes = plat::query<KXMutableShowHideTransitionAttributes>(object.get());
    attributes->setTransition(transition.get());
    ASSERT_TRUE(attributes->transition());
    EXPECT_EQ(draw(), kRed);
    now += 0.5;
    // Moving the clock isn't enough; the main loop has to run until the player has taken up the
    // new time. The exact comparison holds because 50, 50.5 and their difference have exact binary
    // values.
    ASSERT_TRUE(quortest::runMainUntil([&] { return attributes->transitionTime() == 0.5; }));
    EXPECT_EQ(draw(), kRed);
    ASSERT_TRUE(effect->last);
    // The renderer got the same time the attribute reports. At 0.5 it is still below 1, so the
    // start image, the content, was drawn above.
    EXPECT_EQ(effect->last->times.back(), 0.5);
    now += 0.5;
    // The clock is now 1 past the start, the full duration, and the unit itself takes the
    // transition away. What remains is the hidden state, so the layer is empty again.
    ASSERT_TRUE(quortest::runMainUntil([&] { return !attributes->transition(); }));
    EXPECT_EQ(draw(), kClear);
    EXPECT_TRUE(outer->isEmpty());
}
