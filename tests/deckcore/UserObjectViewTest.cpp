// The user object view and the card view outside windows: how a card's objects are split into
// renderers (trails, edited objects, ignored objects), where attribute changes are invalidated,
// hibernation, the drawing-quality limits its controller keeps, frames for consumers, the card
// view's zoom, activation and layout in a scroll view; preview images and printed cards.
#include "RenderTestSupport.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelBufferPool.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/app/KXStackPrintingView.h"
#include "deckcore/canvas/KXCanvasRootLayerMixin.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/render/KXRendererStreamDrawable.h"
#include "deckcore/render/KXUserObjectInPlayerPreviewView.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/ImageRep.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Event.h"
#include "platform/ui/ScrollView.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// A stack of one 640 × 480 card holding `count` rectangles 50 points apart.
struct CardScene {
    Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    KXCard* card = nullptr;
    std::vector<KXNode*> objects;

    explicit CardScene(size_t count)
    {
        stack->setQuorCardSize({ 640, 480 });
        auto made = KXUserObject::defaultObject<KXCard>();
        stack->addChild(made.get());
        card = made.get();
        for (size_t i = 0; i < count; ++i) {
            auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
                BezierPath::bezierPathWithRect(Rect(0, 0, 40, 30)).get(), Point(20 + 50.0 * double(i), 20));
            auto fill = make<KXColor>();
            fill->setSolid(true);
            fill->setStartColor(Color::createDeviceRGB(0.2, 0.4, 0.6, 1));
            shape->setBackgroundGraphics(fill.get());
            card->addChild(shape.get());
            objects.push_back(shape.get());
        }
    }
};

// The pixel of an image `rowFromTop` rows down, as drawn into a bitmap.
std::array<int, 4> pixelOfImage(const Image& image, size_t x, size_t rowFromTop)
{
    auto bitmap = renderTestBitmap(image.width(), image.height());
    bitmap->drawImage(Rect(0, 0, double(image.width()), double(image.height())), image);
    return renderTestPixelAt(bitmap.get(), x, rowFromTop);
}

void setDontErase(KXNode* object, bool flag) { query<KXNodeChild>(object)->setDontErase(flag); }

// The sub-objects a renderer draws: those it does not ignore.
std::vector<Object*> drawnObjects(KXGenericRenderer* renderer, const std::vector<KXNode*>& all)
{
    std::vector<Object*> ignored = renderer->ignoredSubobjects(), drawn;
    for (KXNode* object : all)
        if (std::find(ignored.begin(), ignored.end(), object) == ignored.end()) drawn.push_back(object);
    return drawn;
}

// Records where the view invalidates instead of marking its surfaces.
class RecordingCardView : public KXCardView {
    QUOR_OBJECT(RecordingCardView, KXCardView)
public:
    void setNeedsDisplayInRectInViewLayer(Rect rect, bool inViewLayer) override
    {
        (inViewLayer ? viewLayer : windowLayer).push_back(rect);
        KXCardView::setNeedsDisplayInRectInViewLayer(rect, inViewLayer);
    }
    std::vector<Rect> viewLayer, windowLayer;
};

Ref<RecordingCardView> recordingView(Rect frame)
{
    auto view = make<RecordingCardView>();
    view->initWithFrame(frame);
    return view;
}

class FrameConsumer : public Object, public KXCapturingConsumer {
    QUOR_OBJECT(FrameConsumer, Object)
public:
    void capturingDataSourceDidOutputFrameAtTime(KXCapturingDataSource* source, CVEPixelBuffer* frame, double) override
    {
        frames.emplace_back(frame);
        if (stopOther) source->stopCapturingForConsumer(stopOther);
    }
    std::vector<Ref<CVEPixelBuffer>> frames;
    Object* stopOther = nullptr;
};

} // namespace

// An object 640.5 points wide.
class HalfPointWideView : public KXUserObjectView {
    QUOR_OBJECT(HalfPointWideView, KXUserObjectView)
public:
    Rect userObjectBounds() const override { return Rect(0, 0, 640.5, 480); }
};

QUOR_DEFINE_CLASS(RecordingCardView, "UserObjectViewTestRecordingCardView")
QUOR_DEFINE_CLASS(HalfPointWideView, "UserObjectViewTestHalfPointWideView")
QUOR_DEFINE_CLASS(
    FrameConsumer, "UserObjectViewTestFrameConsumer", [](Class& c) { c.adopt(KXCapturingConsumer::protocol()); })

TEST(UserObjectView, ObjectsLeavingTrailsGetRenderersOfTheirOwnBelowWhichTheCardDraws)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    RenderTestScreen screen;
    CardScene scene(3);
    setDontErase(scene.objects[1], true);
    auto view = KXCardView::create(Rect(0, 0, 640, 480));
    view->setCard(scene.card);
    const auto& renderers = view->viewLayerRenderers();
    ASSERT_EQ(renderers.size(), 4u);
    // The card alone, then A, B and C each on their own; only B's renderer draws into a drawable,
    // which keeps what was drawn before.
    EXPECT_FALSE(renderers[0]->drawsOnlySubobjects());
    EXPECT_TRUE(drawnObjects(renderers[0].get(), scene.objects).empty());
    const std::vector<std::vector<Object*>> expected
        = { {}, { scene.objects[0] }, { scene.objects[1] }, { scene.objects[2] } };
    for (size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(renderers[i]->drawsOnlySubobjects());
        EXPECT_EQ(drawnObjects(renderers[i].get(), scene.objects), expected[i]);
    }
    EXPECT_FALSE(view->streamDrawableForRenderer(renderers[1].get()));
    KXRendererStreamDrawable* trail = view->streamDrawableForRenderer(renderers[2].get());
    ASSERT_TRUE(trail);
    EXPECT_FALSE(trail->clearsContextBeforeDraw());

    // When B stops leaving a trail, its trail keeps its place through a renderer that draws
    // nothing; B is drawn again with its neighbours.
    setDontErase(scene.objects[1], false);
    view->ignoreChild(scene.objects[2]);
    view->unignoreChild(scene.objects[2]);
    const auto& after = view->viewLayerRenderers();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(drawnObjects(after[0].get(), scene.objects), std::vector<Object*> { scene.objects[0] });
    EXPECT_TRUE(drawnObjects(after[1].get(), scene.objects).empty());
    EXPECT_EQ(view->streamDrawableForRenderer(after[1].get()), trail);
    EXPECT_EQ(
        drawnObjects(after[2].get(), scene.objects), (std::vector<Object*> { scene.objects[1], scene.objects[2] }));
}

TEST(UserObjectView, WithoutObjectsOrWithAllIgnoredTheCardDrawsAlone)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    RenderTestScreen screen;
    for (size_t count : { 0, 2 }) {
        SCOPED_TRACE(count);
        CardScene scene(count);
        auto view = KXCardView::create(Rect(0, 0, 640, 480));
        view->setCard(scene.card);
        for (KXNode* object : scene.objects) view->ignoreChild(object);
        const auto& renderers = view->viewLayerRenderers();
        ASSERT_EQ(renderers.size(), 1u);
        EXPECT_FALSE(renderers[0]->drawsOnlySubobjects());
        EXPECT_TRUE(drawnObjects(renderers[0].get(), scene.objects).empty());
    }
}

TEST(UserObjectView, IgnoringIsCountedAndDisablingInvalidatesWhileTheObjectStillDraws)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    RenderTestScreen screen;
    CardScene scene(2);
    auto view = recordingView(Rect(0, 0, 640, 480));
    view->setCard(scene.card);
    view->ignoreChild(scene.objects[0]);
    view->ignoreChild(scene.objects[0]);
    view->unignoreChild(scene.objects[0]);
    EXPECT_EQ(view->ignoredChildren().count(scene.objects[0]), 1u);
    view->unignoreChild(scene.objects[0]);
    EXPECT_TRUE(view->ignoredChildren().empty());

    view->viewLayer.clear();
    view->disableVisualizationForNode(scene.objects[1]);
    ASSERT_EQ(view->viewLayer.size(), 1u);
    // The shape at (70, 20, 40, 30) and its stroke.
    EXPECT_TRUE(rectContainsRect(view->viewLayer[0], Rect(70, 20, 40, 30)));
    EXPECT_LT(view->viewLayer[0].size.width, 60);
    // Already out: nothing more to redraw.
    view->viewLayer.clear();
    view->invalidateRegionOfChild(scene.objects[1]);
    EXPECT_TRUE(view->viewLayer.empty());
}

TEST(UserObjectView, AnEditedObjectSplitsTheObjectsBetweenTheViewAndTheWindowLayer)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    RenderTestScreen screen;
    CardScene scene(3);
    auto view = recordingView(Rect(0, 0, 640, 480));
    view->setCard(scene.card);
    // Outside a window no window layer can be made, but the split is made all the same.
    view->beginViewBasedInteractionForNodeChild(scene.objects[1]);
    const auto& below = view->viewLayerRenderers();
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(drawnObjects(below[0].get(), scene.objects), std::vector<Object*> { scene.objects[0] });
    const auto& above = view->windowLayerRenderers();
    ASSERT_EQ(above.size(), 1u);
    EXPECT_EQ(drawnObjects(above[0].get(), scene.objects), std::vector<Object*> { scene.objects[2] });

    // A change above the edited object is redrawn in the window layer only.
    view->viewLayer.clear();
    auto* geometry = query<KXMutableGeometryAttributes>(scene.objects[2]);
    geometry->setAffineTransform(transformTranslate(geometry->affineTransform(), 10, 0));
    EXPECT_TRUE(view->viewLayer.empty());
    EXPECT_EQ(view->windowLayer.size(), 2u); // the old place and the new

    // On the topmost object the window layer has nothing to draw.
    view->endViewBasedInteractionForNodeChild(scene.objects[1]);
    view->beginViewBasedInteractionForNodeChild(scene.objects[2]);
    EXPECT_TRUE(view->windowLayerRenderers().empty());
    view->endViewBasedInteractionForNodeChild(scene.objects[2]);
    EXPECT_EQ(view->viewLayerRenderers().size(), 1u);
}

TEST(UserObjectView, AHibernatingViewIgnoresVisualChanges)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    RenderTestScreen screen;
    CardScene scene(1);
    auto view = recordingView(Rect(0, 0, 640, 480));
    view->setCard(scene.card);
    view->viewLayerRenderers();
    view->hibernate();
    auto* geometry = query<KXMutableGeometryAttributes>(scene.objects[0]);
    geometry->setAffineTransform(transformTranslate(geometry->affineTransform(), 10, 0));
    view->invalidateRegionOfChild(scene.objects[0]);
    EXPECT_TRUE(view->viewLayer.empty());
    view->dehibernate();
    geometry->setAffineTransform(transformTranslate(geometry->affineTransform(), 10, 0));
    EXPECT_EQ(view->viewLayer.size(), 2u);
    // Grown by 1.05 and made integral around the shape's old place at x = 30.
    EXPECT_TRUE(rectContainsRect(view->viewLayer[0], Rect(30, 20, 40, 30)));
}

TEST(UserObjectView, AcceptedLossesLimitTheCachesAndMoveToANewControllerWithTheProfile)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    RenderTestScreen screen;
    auto view = KXUserObjectView::create(Rect(0, 0, 100, 100));
    view->acceptDrawingQualityLoss(0.1f);
    view->acceptDrawingQualityLoss(0.25f);
    float limit = 0;
    EXPECT_TRUE(view->renderDelegateWillQueryRenderCache(nullptr, nullptr, nullptr, nullptr, nullptr, &limit));
    EXPECT_FLOAT_EQ(limit, 0.9f);
    auto* controller = objectCast<KXGenericRenderCacheController>(view->renderCacheController());
    ASSERT_TRUE(controller);
    EXPECT_FLOAT_EQ(controller->storableValidnessLimit(), 0.75f);
    Ref<KXRenderCacheController> old(controller);
    const size_t retains = old->retainCount();

    // A new profile: a fresh controller with the same accepted limits; the old one lets go.
    view->KXUserObjectView_windowDidChangeScreenProfile();
    auto* fresh = objectCast<KXGenericRenderCacheController>(view->renderCacheController());
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, old.get());
    EXPECT_FLOAT_EQ(fresh->storableValidnessLimit(), 0.75f);
    EXPECT_EQ(old->retainCount(), retains - 3); // two limits and the delegate's reference
    view->declineDrawingQualityLoss(0.25f);
    EXPECT_FLOAT_EQ(fresh->storableValidnessLimit(), 0.9f);
    view->declineDrawingQualityLoss(0.5f); // never accepted: nothing
    EXPECT_FLOAT_EQ(fresh->storableValidnessLimit(), 0.9f);
}

TEST(UserObjectViewCapture, ConsumersAreCountedAndOneStoppedDuringADeliveryGetsNothing)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    RenderTestScreen screen;
    CardScene scene(2);
    auto view = KXCardView::create(Rect(0, 0, 640.5, 480));
    view->setCard(scene.card);
    auto a = make<FrameConsumer>(), b = make<FrameConsumer>();
    view->startCapturingForConsumer(a.get());
    ASSERT_EQ(a->frames.size(), 1u);
    EXPECT_EQ(a->frames[0]->width(), 640u);
    EXPECT_EQ(a->frames[0]->height(), 480u);
    view->startCapturingForConsumer(a.get());
    view->stopCapturingForConsumer(a.get());
    EXPECT_TRUE(view->hasConsumers());

    // Each new consumer gets a frame at once, and so does everyone else, in the reverse order
    // of registration: b first, which stops a, so a gets nothing from this delivery.
    a->frames.clear();
    b->stopOther = a.get();
    view->startCapturingForConsumer(b.get());
    EXPECT_EQ(b->frames.size(), 1u);
    EXPECT_TRUE(a->frames.empty());
    b->stopOther = nullptr;
    view->stopCapturingForConsumer(b.get());
    EXPECT_FALSE(view->hasConsumers());
    view->stopCapturingForConsumer(b.get()); // not registered: nothing
}

TEST(UserObjectViewCapture, ContentBeyondTheCardDoesNotShearTheFrame)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    RenderTestScreen screen;
    CardScene scene(1);
    // A second shape reaching 40 points past the card's right edge: the drawn content is wider
    // than the card, the frame is the card's size.
    auto beyond = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
        BezierPath::bezierPathWithRect(Rect(0, 0, 60, 30)).get(), Point(620, 200));
    ASSERT_TRUE(beyond);
    scene.card->addChild(beyond.get());
    auto view = KXCardView::create(Rect(0, 0, 640, 480));
    view->setCard(scene.card);
    ASSERT_GT(view->contentBoundingRect().size.width, 640);
    auto consumer = make<FrameConsumer>();
    view->startCapturingForConsumer(consumer.get());
    ASSERT_EQ(consumer->frames.size(), 1u);
    CVEPixelBuffer* frame = consumer->frames[0].get();
    ASSERT_EQ(frame->width(), 640u);
    ASSERT_TRUE(frame->lockBaseAddress(CVEPixelBuffer::LockReadOnly));
    auto pixel = [&](size_t x, size_t row) {
        const auto* p = static_cast<const uint8_t*>(frame->baseAddress()) + row * frame->bytesPerRow() + x * 4;
        return std::array<int, 4> { p[0], p[1], p[2], p[3] };
    };
    // The first shape (20, 20, 40, 30) where the card has it, rows not shifted.
    const std::array<int, 4> fill { 153, 102, 51, 255 };
    EXPECT_EQ(pixel(40, 35), fill);
    EXPECT_EQ(pixel(21, 21), fill);
    EXPECT_NE(pixel(40, 60), fill);
    EXPECT_NE(pixel(40, 15), fill);
    frame->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    view->stopCapturingForConsumer(consumer.get());
}

// A frame a consumer keeps is never drawn into again, however many frames follow it (the view
// hands on its drawable's buffer itself when nothing is composed over it), and each new frame
// shows the card as it is now.
TEST(UserObjectViewCapture, AFrameAConsumerKeepsHoldsItsPixelsWhileTheViewDrawsOn)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    RenderTestScreen screen;
    CardScene scene(1);
    auto view = KXCardView::create(Rect(0, 0, 640, 480));
    view->setCard(scene.card);
    auto consumer = make<FrameConsumer>();
    view->startCapturingForConsumer(consumer.get());
    ASSERT_EQ(consumer->frames.size(), 1u);
    auto bytesOf = [](CVEPixelBuffer* frame) {
        EXPECT_TRUE(frame->lockBaseAddress(CVEPixelBuffer::LockReadOnly));
        const auto* start = static_cast<const uint8_t*>(frame->baseAddress());
        std::vector<uint8_t> bytes(start, start + frame->dataSize());
        frame->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
        return bytes;
    };
    auto pixel = [](const std::vector<uint8_t>& bytes, CVEPixelBuffer* frame, size_t x, size_t row) {
        const uint8_t* p = bytes.data() + row * frame->bytesPerRow() + x * 4;
        return std::array<int, 4> { p[0], p[1], p[2], p[3] };
    };
    const std::array<int, 4> fill { 153, 102, 51, 255 };
    const std::vector<uint8_t> first = bytesOf(consumer->frames[0].get());
    EXPECT_EQ(pixel(first, consumer->frames[0].get(), 40, 35), fill);

    // Display passes of the whole card, the shape 100 points further right each time: more
    // frames than any pool keeps idle.
    // A flipped bitmap, as a window's display pass gives the view.
    auto bitmap = renderTestBitmap(640, 480);
    bitmap->translateCTM(0, 480);
    bitmap->scaleCTM(1, -1);
    auto* geometry = query<KXMutableGeometryAttributes>(scene.objects[0]);
    for (int pass = 1; pass <= 5; ++pass) {
        geometry->setAffineTransform(transformTranslate(geometry->affineTransform(), 100, 0));
        CurrentGraphicsContextScope current(bitmap.get());
        setCurrentGraphicsContextFlipped(true);
        bitmap->clearRect(Rect(0, 0, 640, 480));
        view->drawQuartzRect(Rect(0, 0, 640, 480));
        ASSERT_EQ(consumer->frames.size(), size_t(pass) + 1);
        CVEPixelBuffer* latest = consumer->frames.back().get();
        const std::vector<uint8_t> now = bytesOf(latest);
        EXPECT_EQ(pixel(now, latest, size_t(40 + 100 * pass), 35), fill) << "pass " << pass;
        EXPECT_NE(pixel(now, latest, 40, 35), fill) << "pass " << pass;
        // What the view showed is the frame.
        EXPECT_EQ(renderTestPixelAt(bitmap.get(), size_t(40 + 100 * pass), 35), fill) << "pass " << pass;
    }
    for (size_t i = 0; i + 1 < consumer->frames.size(); ++i)
        EXPECT_NE(consumer->frames[i].get(), consumer->frames[i + 1].get());
    EXPECT_EQ(bytesOf(consumer->frames[0].get()), first);
    view->stopCapturingForConsumer(consumer.get());
}

TEST(UserObjectViewCapture, ACardImageFollowsTheStacksObjectVisibility)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    RenderTestScreen screen;
    CardScene scene(1);
    auto view = KXCardView::create(Rect(0, 0, 640, 480));
    EXPECT_FALSE(view->getCardImageForCard(nullptr));
    auto withObject = view->getCardImageForCard(scene.card);
    ASSERT_TRUE(withObject);
    EXPECT_EQ(withObject->width(), 640u);
    scene.stack->setCardObjectsVisibility(1);
    auto alone = view->getCardImageForCard(scene.card);
    ASSERT_TRUE(alone);
    // The shape at (20, 20) shows only with the objects.
    EXPECT_NE(pixelOfImage(*withObject, 30, 30), pixelOfImage(*alone, 30, 30));
}

TEST(CardView, ZoomSpacesAndTheFactorForAScreen)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    auto view = KXCardView::create(Rect(0, 0, 640, 480));
    EXPECT_TRUE(view->isFlipped());
    EXPECT_EQ(view->zoomFactor(), 1.0f);
    view->setZoomFactor(1.0004f);
    EXPECT_EQ(view->zoomFactor(), 1.0f);
    view->setZoomFactor(1.0006f);
    EXPECT_EQ(view->zoomFactor(), 1.0006f);
    for (float bad : { 0.0f, -2.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() }) {
        view->setZoomFactor(bad);
        EXPECT_EQ(view->zoomFactor(), 1.0006f);
    }
    view->setZoomFactor(2);
    EXPECT_EQ(view->convertPointFromUserSpaceToViewSpace({ 3, 4 }), Point(6, 8));
    EXPECT_EQ(view->convertPointFromViewSpaceToUserSpace({ 6, 8 }), Point(3, 4));
    EXPECT_EQ(view->viewBoundingRectForUserRect({ 1, 2, 3, 4 }), Rect(2, 4, 6, 8));
    EXPECT_EQ(view->userBoundingRectForViewRect({ 2, 4, 6, 8 }), Rect(1, 2, 3, 4));
}

TEST(CardView, ActivationRunsTheCanvasLayersAndCardChangesAreAnnounced)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    RenderTestScreen screen;
    CardScene scene(0);
    auto view = KXCardView::create(Rect(0, 0, 640, 480));
    std::vector<std::string> heard;
    auto& center = NotificationCenter::defaultCenter();
    for (const char* name : { KXCurrentCardInCardViewWillChange, KXCurrentCardInCardViewDidChange })
        center.addObserver(
            &heard, [&heard](const Notification& n) { heard.push_back(n.name()); }, name, view.get());
    view->setCard(scene.card);
    view->setCard(scene.card); // the same card: nothing
    center.removeObserver(&heard);
    EXPECT_EQ(
        heard, (std::vector<std::string> { KXCurrentCardInCardViewWillChange, KXCurrentCardInCardViewDidChange }));

    KXCanvasRootLayerMixin* root = view->rootCanvasLayer();
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->isRunning());
    view->activate();
    EXPECT_TRUE(root->isRunning());
    view->deactivate();
    EXPECT_FALSE(root->isRunning());
}

TEST(CardView, ASmallCardIsCentredInAScrollViewWithoutScrollers)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    RenderTestScreen screen;
    CardScene scene(0);
    auto scrollView = ScrollView::create(Rect(0, 0, 1000, 800));
    scrollView->setHasHorizontalScroller(true);
    scrollView->setHasVerticalScroller(true);
    auto view = KXCardView::create(Rect(0, 0, 640, 480));
    scrollView->setDocumentView(view.get());
    view->setCard(scene.card);
    view->autosizePreservingVisibleCenter();
    EXPECT_EQ(view->lastAutooffset(), Point(180, 160));
    EXPECT_EQ(view->frame().size, Size(1000, 800));

    // Twice as large, the card needs scrollers and keeps the centre in view.
    view->setZoomFactor(2);
    view->autosizePreservingVisibleCenter();
    EXPECT_GE(view->frame().size.width, 1280);
    EXPECT_GE(view->frame().size.height, 960);
}

TEST(PreviewViews, PreviewImagesAndPrintedCardsDrawAsThePlayerDraws)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    RenderTestScreen screen;
    CardScene scene(2);
    // The two shapes (20, 20, 40, 30) and (70, 20, 40, 30), filled (0.2, 0.4, 0.6).
    const std::array<int, 4> fill { 153, 102, 51, 255 };
    Point origin;
    Ref<PlatformImage> preview
        = KXUserObjectInPlayerPreviewView::previewImageForObjectsRenderingOrigin(scene.card->quorChildren(), &origin);
    ASSERT_TRUE(preview);
    EXPECT_LE(origin.x, 20);
    EXPECT_LE(origin.y, 20);
    EXPECT_GE(preview->size().width, 90);
    auto bitmap = renderTestBitmap(size_t(preview->size().width), size_t(preview->size().height));
    {
        CurrentGraphicsContextScope current(bitmap.get());
        preview->representations().front()->drawInRect(*bitmap, Rect({ 0, 0 }, preview->size()));
    }
    EXPECT_EQ(renderTestPixelAt(bitmap.get(), size_t(40 - origin.x), size_t(35 - origin.y)), fill);
    EXPECT_EQ(renderTestPixelAt(bitmap.get(), size_t(65 - origin.x), size_t(35 - origin.y))[3], 0); // between them
    EXPECT_FALSE(KXUserObjectInPlayerPreviewView::previewImageForObjectsRenderingOrigin({}, &origin));

    // A printed card is the card as it draws, scaled into the page, not frames in one colour.
    auto page = renderTestBitmap(640, 480);
    auto printing = KXStackPrintingView::initWithCards({ Ref<KXCard>(scene.card) });
    printing->drawPage(0, *page, Rect(0, 0, 640, 480));
    EXPECT_EQ(renderTestPixelAt(page.get(), 40, 35), fill);
    EXPECT_EQ(renderTestPixelAt(page.get(), 90, 35), fill);
    EXPECT_EQ(renderTestPixelAt(page.get(), 300, 300), (std::array<int, 4> { 255, 255, 255, 255 }));
}

TEST(UserObjectView, AChangedRectangleMarksWholePixelsAroundItsAntialiasedEdges)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    auto view = KXUserObjectView::create(Rect(0, 0, 100, 100));
    EXPECT_EQ(view->invalidationRectForChangedRect(Rect(10.3, 10.3, 20, 20)), Rect(9, 9, 23, 23));
}

TEST(UserObjectViewCapture, FramesHaveTheObjectsSizeInWholePixels)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    auto view = make<HalfPointWideView>();
    view->initWithFrame(Rect(0, 0, 641, 480));
    CVEPixelBufferPool* pool = view->pixelBufferPool();
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->width(), 641u);
    EXPECT_EQ(pool->height(), 480u);
    EXPECT_EQ(pool->pixelFormatType(), uint32_t(CVEPixelFormatType32BGRA));
}

TEST(PreviewViews, APreviewImageStartsAtTheWholePointBelowWhatIsDrawn)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    RenderTestScreen screen;
    CardScene scene(0);
    auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
        BezierPath::bezierPathWithRect(Rect(0, 0, 30, 20)).get(), Point(10, 20.2));
    ASSERT_TRUE(shape);
    shape->setStrokeColor(nullptr);
    scene.card->addChild(shape.get());
    // Drawn from (9.5, 19.2): a half-point margin on the left, as a stroke of 1 would give.
    auto view = KXUserObjectInPlayerPreviewView::create({});
    view->addUserObject(shape.get());
    const Rect drawn = view->renderersBoundingRect();
    Point origin;
    auto image
        = KXUserObjectInPlayerPreviewView::previewImageForObjectsRenderingOrigin(scene.card->quorChildren(), &origin);
    ASSERT_TRUE(image);
    EXPECT_EQ(origin, Point(std::floor(drawn.origin.x), std::floor(drawn.origin.y)));
}

TEST(CardView, TheGestureBeingHandledIsNamedUntilItEnds)
{
    AutoreleasePool autoreleased; // what the views autorelease goes with the test
    auto view = KXCardView::create(Rect(0, 0, 640, 480));
    auto event = [](EventType type) {
        Event::Fields fields;
        fields.type = type;
        return Event::create(fields);
    };
    EXPECT_EQ(view->handledGestureName(), "");
    view->beginGestureWithEvent(event(EventType::BeginGesture).get());
    view->magnifyWithEvent(event(EventType::Magnify).get());
    EXPECT_EQ(view->handledGestureName(), "zoom");
    view->rotateWithEvent(event(EventType::Rotate).get());
    EXPECT_EQ(view->handledGestureName(), "zoom");
    view->endGestureWithEvent(event(EventType::EndGesture).get());
    EXPECT_EQ(view->handledGestureName(), "");
    view->rotateWithEvent(event(EventType::Rotate).get());
    EXPECT_EQ(view->handledGestureName(), "rotate");
}
