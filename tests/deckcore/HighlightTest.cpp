// The highlight of a pressed picture in the player: the image object's highlight attributes,
// the player tree that holds the highlight layer, the tint the layer paints, and the picture's
// interactive item.
#include "NodeTestDoubles.h"
#include "RenderTestSupport.h"
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/canvas/KXNodeDragSource.h"
#include "deckcore/canvas/KXPlayerRootCanvasLayer.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/effects/KXShowHideTransitionRenderLayers.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXInteractiveGraphicObject.h"
#include "deckcore/pictures/KXPictureObjectVisualizations.h"
#include "deckcore/render/KXHighlightRenderLayer.h"
#include "deckcore/render/KXRenderer.h"
#include "deckcore/render/KXShadowAndOpacityRenderLayer.h"
#include "deckcore/render/KXView.h"
#include "deckcore/util/coding/EXCodingContext.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/ControlTint.h"
#include "platform/ui/EventQueue.h"
#include "tests/support/RecordingAction.h"

#include <cmath>

namespace {

// The width divides into three bands of ten columns. The same numbers serve as the size of the
// picture and of the bitmaps it is drawn into, so one point is one pixel.
constexpr size_t kWidth = 30, kHeight = 10;

// A picture of three bands of ten columns: opaque red, blue at half alpha, transparent.
plat::Ref<KXNewMedia> bandsMedia()
{
    auto bitmap = plat::BitmapImageRep::create(kWidth, kHeight, 8, 4, true, false, plat::DeviceRGBColorSpace);
    for (size_t y = 0; y < kHeight; ++y)
        for (size_t x = 0; x < kWidth; ++x) {
            // Rows are found through bytesPerRow, since a row may be padded beyond its 30 · 4
            // bytes.
            uint8_t* p = bitmap->bitmapData() + y * bitmap->bytesPerRow() + x * 4;
            // The samples are premultiplied: full blue at alpha 128 is stored as 255 · 128 / 255 =
            // 128, hence { 0, 0, 128, 128 }.
            const std::array<uint8_t, 4> colour = x < 10 ? std::array<uint8_t, 4> { 255, 0, 0, 255 }
                : x < 20                                 ? std::array<uint8_t, 4> { 0, 0, 128, 128 }
                                                         : std::array<uint8_t, 4> { 0, 0, 0, 0 };
            std::copy(colour.begin(), colour.end(), p);
        }
    // The bitmap is encoded as PNG, which keeps the alpha channel that the tint tests depend on.
    return KXNewMedia::initWithDataNameType(
        bitmap->representationUsingType(plat::BitmapImageFileType::PNG), "Bands.png", "png");
}

// An image object that offers no highlight: its player tree cannot be made.
class UnhighlightablePicture : public KXImageObject {
    QUOR_OBJECT(UnhighlightablePicture, KXImageObject)
public:
    // Refuses the highlight interface and leaves all others to the base class, so the object is an
    // ordinary picture in every other respect.
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override
    {
        if (protocol.conformsTo(KXHighlightAttributes::protocol())) return nullptr;
        return KXImageObject::queryQuorInterface(protocol);
    }
};

// Hit where the object's frame is now (user space).
class FrameHitTester : public plat::Object, public KXUserObjectInteractiveHitTesting {
    QUOR_OBJECT(FrameHitTester, plat::Object)
public:
    explicit FrameHitTester(plat::Object* object)
        : object_(object)
    {
    }
    bool hitTestUserPoint(plat::Point point) override
    {
        // The geometry is asked for at each hit, so an object that has moved is hit at its new
        // place. An object without geometry is never hit.
        auto* geometry
            = plat::query<KXGeometryAttributes>(object_->queryQuorInterface(KXGeometryAttributes::protocol()));
        return geometry && plat::rectContainsPoint(geometry->frameBoundingRect(), point);
    }

private:
    // Holds a reference, so the object lives at least as long as its tester.
    plat::Ref<plat::Object> object_;
};

// A picture whose player hit tester is its frame, whatever the hit testers of the kind become.
class PressablePicture : public KXImageObject {
    QUOR_OBJECT(PressablePicture, KXImageObject)
public:
    plat::Object* queryNewQuorInterface(const plat::Protocol& protocol) override
    {
        // The protocol is compared by address, so just this one interface is replaced. Each query
        // makes a new tester, and as the raw pointer returned owns nothing, the autorelease pool
        // keeps it alive for the caller.
        if (&protocol == &KXUserObjectInteractiveHitTesting::protocol())
            return plat::autoreleased(plat::make<FrameHitTester>(this));
        return KXImageObject::queryNewQuorInterface(protocol);
    }
};

// A card object hit by its frame, to drop pictures on.
class DropTarget : public RenderTestObject {
    QUOR_OBJECT(DropTarget, RenderTestObject)
public:
    plat::Object* queryNewQuorInterface(const plat::Protocol& protocol) override
    {
        // The same replacement as in PressablePicture: without it the drop target would be hit by
        // whatever its base class offers, not by its frame.
        if (&protocol == &KXUserObjectInteractiveHitTesting::protocol())
            return plat::autoreleased(plat::make<FrameHitTester>(this));
        return RenderTestObject::queryNewQuorInterface(protocol);
    }
};

// The card view's part: user space is view space; it may drag objects out.
class DragSourceView : public KXView, public KXNodeDragSource {
    QUOR_OBJECT(DragSourceView, KXView)
public:
    // Notes the nodes and answers true as if a drag had begun. No drag loop runs here and no event
    // is taken, so a queued release is still there after the call.
    bool startDragWithNodesEvent(const std::vector<plat::Ref<KXNode>>& nodes, plat::Event*) override
    {
        dragged.insert(dragged.end(), nodes.begin(), nodes.end());
        return true;
    }
    std::vector<plat::Ref<KXNode>> dragged;
};

// The interaction layer as the item sees it: records what the item asks of it, and whether the
// picture was highlighted while the layer tracked it.
class ItemTestContext : public plat::Object, public KXInteractiveCanvasContext, public KXCanvasLayerContext {
    QUOR_OBJECT(ItemTestContext, plat::Object)
public:
    // One object plays both the interaction layer and its context. The accessor is const but hands
    // out a mutable pointer, hence the cast.
    KXCanvasLayerContext* context() const override { return const_cast<ItemTestContext*>(this); }
    plat::View* renderingView() const override { return view.get(); }
    KXCanvasHitTester* canvasHitTester() const override { return nullptr; }
    KXActionExecutionManager* actionExecutionManager() const override { return nullptr; }
    plat::Object* actionExecutionContext() const override { return nullptr; }

    // Stands in for the layer's tracking loops. It reads the highlight flag at the moment of the
    // call, so "drag lit" means the picture was already highlighted when tracking began. It then
    // reports `moves` as the outcome and returns at once, without taking events from the queue. A
    // null flag is allowed and skipped.
    void track(const char* what, bool* flag)
    {
        calls.push_back(std::string(what) + (highlight && highlight->isHighlightedInInteractiveMode() ? " lit" : ""));
        if (flag) *flag = moves;
    }
    void trackMouseForDraggableItemWithMouseDownEventWasDragged(plat::Object*, plat::Event*, bool* flag) override
    {
        track("drag", flag);
    }
    void trackMouseForResizableItemWithMouseDownEventWasResized(plat::Object*, plat::Event*, bool* flag) override
    {
        track("resize", flag);
    }
    void trackMouseForRotatableItemWithMouseDownEventWasRotated(plat::Object*, plat::Event*, bool* flag) override
    {
        track("rotate", flag);
    }
    // Clicks and drop-offs are only noted, in the same list as the tracking calls, so the tests
    // can check their order too.
    void sendClickActionsForItemIfNeeded(plat::Object*) override { calls.push_back("click"); }
    void sendDropOffActionsFromItemIfNeeded(plat::Object*) override { calls.push_back("drop-off"); }
    void sendClickActionsForHypertextLink(plat::Object*) override { }
    bool performActionsMappedToKeyEvent(plat::Event*) override { return false; }
    plat::Ref<KXCursor> defaultInteractiveModeCursor() override { return nullptr; }
    KXUserObjectView* nodeVisualizationDisabling() const override { return nullptr; }
    // Answering false here does not keep "click" out of the list:
    // sendClickActionsForItemIfNeeded() notes the request itself, whether or not there are actions
    // to send.
    bool itemHasClickActions(plat::Object*) override { return false; }
    void deactivateInteractiveItem(plat::Object*) override { }
    bool resignFirstResponder() override { return true; }

    plat::Ref<KXView> view;
    // Not owned. With null no entry is marked as lit. In HighlightItem it points to the picture,
    // which is declared before the context and so outlives it.
    KXHighlightAttributes* highlight = nullptr;
    // What the tracking methods report back: true plays a user who really moved, resized or
    // rotated the item, false one who only pressed it.
    bool moves = false;
    std::vector<std::string> calls;
};

class Highlight : public ::testing::Test {
protected:
    void SetUp() override
    {
        media = bandsMedia();
        ASSERT_TRUE(media);
        picture = KXImageObject::initWithMedia(media.get());
        ASSERT_TRUE(picture);
    }

    // Gets the renderer of the picture's player visualization. The pointer returned is not owned
    // by the caller: the fixture keeps the visualization and the renderer, and the next call
    // replaces both. Without a visualization the test is marked as failed and the answer is null.
    KXGenericRenderer* playerRenderer()
    {
        auto* visualization
            = plat::objectCast<KXGenericVisualization>(picture->queryQuorInterface(KXPlayerVisualization::protocol()));
        EXPECT_TRUE(visualization);
        if (!visualization) return nullptr;
        keptVisualization = visualization;
        keptRenderer = visualization->queryRenderer();
        return keptRenderer.get();
    }

    // The object's player tree drawn into a bitmap of its size, object space flipped.
    plat::Ref<plat::BitmapContext> drawnByPlayer()
    {
        auto bitmap = renderTestBitmap(kWidth, kHeight);
        // Maps y to 10 − y, so the object's y = 2 lands at 8 and the top of the picture comes out
        // at the top of the bitmap.
        bitmap->concatCTM({ 1, 0, 0, -1, 0, double(kHeight) });
        KXGenericRenderer* renderer = playerRenderer();
        // A missing renderer has already been reported by playerRenderer(). The blank bitmap lets
        // the caller go on to its pixel checks instead of crashing.
        if (!renderer) return bitmap;
        // Makes the bitmap the current graphics context for as long as the drawing lasts. The
        // former one is back when the function returns.
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        renderer->drawRegionWithDelegate(
            KXRegion::regionWithRect({ 0, 0, double(kWidth), double(kHeight) }).get(), nullptr);
        return bitmap;
    }

    // Finds the layer by its identifier. The reference the lookup returns ends with the
    // expression, so the pointer is good only while a tree holds the layer. The tests therefore
    // call playerRenderer() or drawnByPlayer() first, whose tree the fixture keeps.
    KXHighlightRenderLayer* highlightLayer()
    {
        return plat::objectCast<KXHighlightRenderLayer>(KXGenericVisualization::renderLayerForIdentifierForQuorObject(
            "KXHighlightRenderLayerIdentifier", picture.get())
                                                            .get());
    }

    // The order of the members matters: the media, the picture and the kept tree are destroyed
    // first, then the pool with what it still holds, and the screen last.
    RenderTestScreen screen;
    plat::AutoreleasePool pool;
    plat::Ref<KXNewMedia> media;
    plat::Ref<KXImageObject> picture;
    plat::Ref<KXGenericVisualization> keptVisualization;
    plat::Ref<KXGenericRenderer> keptRenderer;
};

} // namespace

// A card view drawing the player's trees, recording where it invalidates.
class PlayerTreesCardView : public KXCardView {
    QUOR_OBJECT(PlayerTreesCardView, KXCardView)
public:
    // Makes the card view ask its objects for their player visualization, since only the player's
    // tree holds a highlight layer.
    const plat::Protocol& visualizationProtocol() const override { return KXPlayerVisualization::protocol(); }
    // Only rectangles given in the view layer are noted. The call is always passed on, so the view
    // invalidates as it would without the recording.
    void setNeedsDisplayInRectInViewLayer(plat::Rect rect, bool inViewLayer) override
    {
        if (inViewLayer) invalidated.push_back(rect);
        KXCardView::setNeedsDisplayInRectInViewLayer(rect, inViewLayer);
    }
    std::vector<plat::Rect> invalidated;
};

QUOR_DEFINE_CLASS(UnhighlightablePicture, "HighlightTestUnhighlightablePicture")
QUOR_DEFINE_CLASS(PlayerTreesCardView, "HighlightTestPlayerTreesCardView")

namespace {

// The card view's part in the player: a view whose user space is its own, and the canvas hit
// tester of the card for the player's interface.
class PlayerContext : public plat::Object, public KXCanvasLayerContext {
    QUOR_OBJECT(PlayerContext, plat::Object)
public:
    PlayerContext()
        : view(KXView::create({ 0, 0, 400, 300 }))
        , hitTester(plat::make<KXCanvasHitTester>(&KXUserObjectInteractiveHitTesting::protocol()))
    {
        hitTester->setCanvasLayerContext(this);
    }
    // The hit tester holds a pointer back to this object. It is cleared here because another
    // holder of the hit tester could outlive the context.
    ~PlayerContext() override { hitTester->setCanvasLayerContext(nullptr); }
    plat::View* renderingView() const override { return view.get(); }
    KXCanvasHitTester* canvasHitTester() const override { return hitTester.get(); }
    KXActionExecutionManager* actionExecutionManager() const override { return nullptr; }
    plat::Object* actionExecutionContext() const override { return nullptr; }

    plat::Ref<KXView> view;
    plat::Ref<KXCanvasHitTester> hitTester;
};

} // namespace

QUOR_DEFINE_CLASS(
    PlayerContext, "HighlightTestPlayerContext", [](plat::Class& c) { c.adopt(KXCanvasLayerContext::protocol()); })
QUOR_DEFINE_CLASS(FrameHitTester, "HighlightTestFrameHitTester",
    [](plat::Class& c) { c.adopt(KXUserObjectInteractiveHitTesting::protocol()); })
QUOR_DEFINE_CLASS(PressablePicture, "HighlightTestPressablePicture")
QUOR_DEFINE_CLASS(DropTarget, "HighlightTestDropTarget")
QUOR_DEFINE_CLASS(DragSourceView, "HighlightTestDragSourceView")
QUOR_DEFINE_CLASS(ItemTestContext, "HighlightTestItemTestContext")

TEST_F(Highlight, ACardViewRedrawsThePictureTintedAndThenAsBefore)
{
    auto stack = KXUserObject::defaultObject<KXStack>();
    stack->setQuorCardSize({ 200, 100 });
    auto card = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    card->addChild(picture.get());
    auto* geometry = plat::query<KXMutableGeometryAttributes>(picture.get());
    ASSERT_TRUE(geometry);
    // The picture now covers x from 100 to 130 and y from 50 to 60. Its red band starts at 100,
    // the blue one at 110 and the clear one at 120, so column 105 samples red and column 125 the
    // clear band.
    geometry->setAffineTransform(plat::transformMakeTranslation(100, 50));
    auto view = plat::make<PlayerTreesCardView>();
    view->initWithFrame({ 0, 0, 200, 100 });
    view->setCard(card.get());
    // Each drawing gets a fresh bitmap, so no pixel can be left over from the one before.
    auto drawn = [&] {
        auto bitmap = renderTestBitmap(200, 100);
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        view->drawQuartzRect({ 0, 0, 200, 100 });
        return bitmap;
    };
    // The opaque band's row, whichever way the view draws into the bare bitmap.
    auto before = drawn();
    // Row 55 lies in the picture if the drawing is not flipped. If it is, the row becomes 99 − 55
    // = 44. Red has no green, so a green of 0 at row 55 picks that row. The assertion on red below
    // catches a wrong pick.
    const size_t row = renderTestPixelAt(before.get(), 105, 55)[1] == 0 ? 55 : 44;
    const std::array<int, 4> red = renderTestPixelAt(before.get(), 105, row);
    // Test pixels are in the order blue, green, red, alpha, so { 0, 0, 255, 255 } is opaque red.
    ASSERT_EQ(red, (std::array<int, 4> { 0, 0, 255, 255 }));
    const std::array<int, 4> clearBand = renderTestPixelAt(before.get(), 125, row);

    // Forgets what the setup and the first drawing invalidated, so that what follows is due to the
    // highlight alone.
    view->invalidated.clear();
    picture->setHighlightedInInteractiveMode(true);
    bool covered = false;
    // One single rectangle must contain the whole picture. Several that cover it only together
    // would not do.
    for (const plat::Rect& r : view->invalidated) covered = covered || plat::rectContainsRect(r, { 100, 50, 30, 10 });
    EXPECT_TRUE(covered);
    auto lit = drawn();
    const plat::RGBA tint = plat::currentControlTintColor()->rgba();
    // The tint at half alpha over opaque red: each channel gets 255 · 0.5 = 127.5 times the
    // tint's, and red keeps 127.5 of its own. A tint without red gives a red of 128, one with full
    // red gives 255.
    const std::array<int, 4> tinted { int(std::lround(tint.blue * 127.5)), int(std::lround(tint.green * 127.5)),
        int(std::lround(tint.red * 127.5 + 127.5)), 255 };
    for (size_t c = 0; c < 4; ++c) EXPECT_NEAR(renderTestPixelAt(lit.get(), 105, row)[c], tinted[c], 2) << c;
    EXPECT_EQ(renderTestPixelAt(lit.get(), 125, row), clearBand);

    picture->setHighlightedInInteractiveMode(false);
    auto after = drawn();
    // No tolerance this time: once the highlight is cleared the pixels must be exactly those of
    // the first drawing.
    EXPECT_EQ(renderTestPixelAt(after.get(), 105, row), red);
    EXPECT_EQ(renderTestPixelAt(after.get(), 125, row), clearBand);
    // The picture belongs to the fixture and outlives the card, so it is taken out before the card
    // goes.
    card->removeChild(picture.get());
}

namespace {

// A picture of 30 × 10 at the origin pressed in a view of 100 × 10 whose user space is its own,
// so that the press and the release sides do not depend on the view's flip.
class HighlightItem : public Highlight {
protected:
    void SetUp() override
    {
        // The base fixture has to run first, as the picture below is made from its media.
        Highlight::SetUp();
        pressable = KXUserObject::defaultObject<PressablePicture>();
        ASSERT_TRUE(pressable && pressable->initWithMediaError(media.get(), nullptr));
        // Switched on before the observer is added. The tests start with a picture that tracks
        // presses, and those about other cases switch it off.
        pressable->setCanBeHighlighted(true);
        item = plat::objectCast<KXInteractiveGraphicObject>(
            pressable->queryQuorInterface(KXInteractivePlayerItem::protocol()));
        ASSERT_TRUE(item);
        auto view = plat::make<DragSourceView>();
        view->initWithFrame({ 0, 0, 100, 10 });
        dragSource = view.get();
        context = plat::make<ItemTestContext>();
        context->view = view;
        context->highlight = pressable.get();
        recorder = plat::make<NodeTestRecorder>();
        // Only the highlight flag is watched, so other changes to the picture do not end up in the
        // recorder's entries.
        const plat::Protocol* watched[] = { &KXInteractiveHighlightAttribute::protocol() };
        pressable->addObserverSelectorOfChangesOfAttributesWithPriority(
            recorder.get(), NodeTestRecorder::selector(), KXActualAttributeChanges, watched, 0);
        // The event queue is shared by the whole process. It is emptied before and after each
        // test, because a leftover event would be taken by the next tracking loop.
        plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);
    }
    void TearDown() override { plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any); }

    // Only x varies. y is fixed at 5, the middle of a view 10 high, and so stays the same if the
    // view is flipped. An x below 30 is on the picture, one from 30 to 100 only on the view.
    static plat::Ref<plat::Event> event(plat::EventType type, double x, uint64_t flags = 0)
    {
        plat::Event::Fields fields;
        fields.type = type;
        fields.locationInWindow = { x, 5 };
        fields.modifierFlags = flags;
        return plat::Event::create(fields);
    }
    // Presses at x = 15 (on the picture) with the events that follow already queued.
    void press(std::vector<plat::Ref<plat::Event>> following, uint64_t flags = 0)
    {
        // The following events must be queued before the press: tracking runs inside the call
        // below, which returns only when the press is over. Passing false appends each event, so
        // they are met in the order given.
        for (const auto& e : following) plat::EventQueue::postEvent(e.get(), false);
        item->trackMouseWithMouseDownEventInInteractiveContext(
            event(plat::EventType::LeftMouseDown, 15, flags).get(), context.get());
    }
    // "on" and "off" for each change of the highlight.
    std::vector<std::string> highlightChanges() const
    {
        // Each change sends a "will" and a "did" notification. Counting only the "did" ones gives
        // one word for each change: a temporary change is "on", a restore is "off".
        std::vector<std::string> changes;
        for (const auto& entry : recorder->entries)
            if (entry.change == KXAttributeDidChangeTemporarily || entry.change == KXAttributeDidRestore)
                changes.push_back(entry.change == KXAttributeDidChangeTemporarily ? "on" : "off");
        return changes;
    }

    plat::Ref<PressablePicture> pressable;
    plat::Ref<KXInteractiveGraphicObject> item;
    plat::Ref<ItemTestContext> context;
    // Not owned: the view is held by context->view. A test that puts another view there must not
    // use this pointer afterwards.
    DragSourceView* dragSource = nullptr;
    plat::Ref<NodeTestRecorder> recorder;
};

constexpr auto kDrag = plat::EventType::LeftMouseDragged;
constexpr auto kUp = plat::EventType::LeftMouseUp;

} // namespace

TEST_F(Highlight, TheFlagIsATemporaryChangeAndOnlyTheSupportIsStored)
{
    auto recorder = plat::make<NodeTestRecorder>();
    // Both attributes are watched, so the entries show the highlight as a temporary change and the
    // support flag as an ordinary one.
    const plat::Protocol* watched[]
        = { &KXInteractiveHighlightAttribute::protocol(), &KXHighlightSupportAttribute::protocol() };
    picture->addObserverSelectorOfChangesOfAttributesWithPriority(
        recorder.get(), NodeTestRecorder::selector(), KXActualAttributeChanges, watched, 0);
    auto* attributes
        = plat::query<KXHighlightAttributes>(picture->queryQuorInterface(KXHighlightAttributes::protocol()));
    ASSERT_TRUE(attributes);

    // Set: will and did change temporarily; cleared: will and did restore; again: nothing.
    attributes->setHighlightedInInteractiveMode(true);
    EXPECT_TRUE(attributes->isHighlightedInInteractiveMode());
    attributes->setHighlightedInInteractiveMode(true);
    attributes->setHighlightedInInteractiveMode(false);
    attributes->setHighlightedInInteractiveMode(false);
    std::vector<uint32_t> kinds;
    for (const auto& entry : recorder->entries) kinds.push_back(entry.change);
    // Four calls but only four notifications, two for each real change: setting the flag to the
    // value it already has sends nothing.
    EXPECT_EQ(kinds,
        (std::vector<uint32_t> { KXAttributeWillChangeTemporarily, KXAttributeDidChangeTemporarily,
            KXAttributeWillRestore, KXAttributeDidRestore }));
    EXPECT_FALSE(attributes->isHighlightedInInteractiveMode());

    // The support flag is stored and read back; the highlight never is.
    EXPECT_FALSE(attributes->canBeHighlighted());
    recorder->clear();
    picture->setCanBeHighlighted(true);
    // The entries were cleared just before, so these two are the "will" and the "did" of the
    // support flag.
    EXPECT_EQ(recorder->entries.size(), 2u);
    EXPECT_TRUE(attributes->canBeHighlighted());
    // The highlight is on while the data is written out. With it off, the check that it is not
    // stored would prove little.
    attributes->setHighlightedInInteractiveMode(true);
    plat::Value stored
        = extraDictionaryRepresentationWithCodingContext(picture->nodeData(), EXCodingContext::defaultCodingContext());
    attributes->setHighlightedInInteractiveMode(false);
    ASSERT_TRUE(stored.isDictionary());
    EXPECT_EQ(stored["canBeHighlighted"], plat::Value(true));
    // Reads the dictionary back into a new data object, so the key is shown to work in both
    // directions.
    auto read = objectWithExtraDictionary<KXImageObjectData>(stored);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->canBeHighlighted());
    // The first letter is left out of the searched text so that it matches a key with a capital H
    // as well as one with a small h.
    for (const auto& [key, value] : stored.asDictionary())
        EXPECT_EQ(key.find("ighlightedInInteractive"), std::string::npos) << key;
}

TEST_F(Highlight, ThePlayerTreeHoldsTheHighlightInsideTheShadowAroundTheEffect)
{
    // Building the tree comes first: the lookups by identifier below return layers that belong to
    // it.
    KXGenericRenderer* renderer = playerRenderer();
    ASSERT_TRUE(renderer);
    // From the root inwards the chain is show and hide transition, shadow and opacity, highlight,
    // effect. Each check takes one step along it, and the pointers are compared so that an equal
    // but separate layer would not pass.
    auto* showHide = plat::objectCast<KXShowHideTransitionRenderLayer>(renderer->rootRenderLayer());
    ASSERT_TRUE(showHide);
    auto shadowLayer = KXGenericVisualization::renderLayerForIdentifierForQuorObject(
        "KXShadowAndOpacityRenderLayerIdentifier-KXPlayerVisualization", picture.get());
    auto* shadow = plat::objectCast<KXShadowAndOpacityRenderLayer>(shadowLayer.get());
    ASSERT_TRUE(shadow);
    EXPECT_EQ(showHide->contentRenderLayer(), shadow);
    KXHighlightRenderLayer* highlight = highlightLayer();
    ASSERT_TRUE(highlight);
    EXPECT_EQ(shadow->contentRenderLayer(), highlight);
    ASSERT_EQ(highlight->renderSublayerCount(), 1u);
    EXPECT_EQ(highlight->roleOfRenderSublayerAtIndex(0), "KXEffectRenderLayerRole");
    auto effect = KXGenericVisualization::renderLayerForIdentifierForQuorObject(
        "KXEffectPlaceholderRenderLayerIdentifier", picture.get());
    EXPECT_EQ(highlight->renderSublayerAtIndex(0), effect.get());
    EXPECT_FALSE(highlight->rootFlagOfRenderSublayerAtIndex(0));
    EXPECT_TRUE(highlight->transparencyLayerRequirementAdditionFlagOfRenderSublayerAtIndex(0));

    // The other interfaces have no highlight layer: the editor's shadow holds the effect.
    auto* editor
        = plat::objectCast<KXGenericVisualization>(picture->queryQuorInterface(KXEditorVisualization::protocol()));
    ASSERT_TRUE(editor);
    auto* editorShadow = plat::objectCast<KXShadowAndOpacityRenderLayer>(editor->queryRenderer()->rootRenderLayer());
    ASSERT_TRUE(editorShadow);
    // It is the same effect layer object that the player's highlight layer holds, so the two trees
    // share it.
    EXPECT_EQ(editorShadow->contentRenderLayer(), effect.get());

    // No highlight layer, no tree.
    auto other = KXUserObject::defaultObject<UnhighlightablePicture>();
    ASSERT_TRUE(other && other->initWithMediaError(media.get(), nullptr));
    // The visualization is made directly, so that the answer of the build itself can be checked:
    // it must be false when the highlight layer cannot be made, not a tree without one.
    auto player = plat::make<KXImageObjectPlayerVisualization>(other.get(), &KXPlayerVisualization::protocol());
    EXPECT_FALSE(player->buildRenderLayerTreeWithVisualizationOptions({}));
    EXPECT_FALSE(KXHighlightRenderLayer::make(other.get()));
}

TEST_F(Highlight, TheTintIsPaintedThroughThePicturesAlphaOnlyWhileHighlighted)
{
    // The picture drawn directly, upright as the player draws it.
    auto direct = renderTestBitmap(kWidth, kHeight);
    // This drawing bypasses the render layers. It is the reference from which all expected pixels
    // below are taken, so rounding in the image drawing affects both sides alike.
    ASSERT_TRUE(media->image()->drawInRect(*direct, { 0, 0, double(kWidth), double(kHeight) }));
    // The bands are as meant: opaque, about half, clear.
    EXPECT_EQ(renderTestPixelAt(direct.get(), 5, 5)[3], 255);
    // Alpha 128 may come back one off after the trip through the PNG and the drawing.
    EXPECT_NEAR(renderTestPixelAt(direct.get(), 15, 5)[3], 128, 1);
    EXPECT_EQ(renderTestPixelAt(direct.get(), 25, 5)[3], 0);

    // Compares every pixel and channel, allowing 2 for rounding. The expected colour comes from a
    // function of the position, so plain and tinted drawings share the loop. A failed assertion
    // leaves this lambda only, so a wrong drawing gives one message and the test goes on.
    auto expectEqualTo = [&](plat::BitmapContext* drawn, auto expectedAt, const char* what) {
        for (size_t y = 0; y < kHeight; ++y)
            for (size_t x = 0; x < kWidth; ++x) {
                const std::array<int, 4> actual = renderTestPixelAt(drawn, x, y);
                const std::array<int, 4> expected = expectedAt(x, y);
                for (size_t c = 0; c < 4; ++c)
                    ASSERT_NEAR(actual[c], expected[c], 2)
                        << what << " at (" << x << ", " << y << ") channel " << c << ": " << actual[0] << " "
                        << actual[1] << " " << actual[2] << " " << actual[3];
            }
    };
    auto directAt = [&](size_t x, size_t y) { return renderTestPixelAt(direct.get(), x, y); };

    // Not highlighted: the picture as it is. The layer's ordinary bitmap of that drawing is kept
    // to see it become valid again.
    expectEqualTo(drawnByPlayer().get(), directAt, "before");
    KXHighlightRenderLayer* layer = highlightLayer();
    ASSERT_TRUE(layer);
    auto whole = KXRegion::regionWithRect({ 0, 0, double(kWidth), double(kHeight) });
    plat::Ref<KXRenderCache> ordinary;
    // Asks the layer itself for a bitmap of the whole picture. The reference held here lets the
    // test follow the validness of this one bitmap through both changes of the highlight.
    ASSERT_TRUE(layer->cacheRenderingInRegion(
        whole.get(), plat::transformIdentity(), nullptr, 1.0f, nullptr, true, true, &ordinary));
    ASSERT_TRUE(ordinary);
    EXPECT_EQ(ordinary->validness(), 1.0f);

    // Highlighted: the tint at alpha 0.5 over every pixel in proportion to its alpha (source
    // over, premultiplied): out = tint · 0.5a + pixel · (1 − 0.5a).
    picture->setHighlightedInInteractiveMode(true);
    // The flag alone makes the ordinary bitmap invalid, before anything is drawn again.
    EXPECT_EQ(ordinary->validness(), 0.0f);
    const plat::RGBA tint = plat::currentControlTintColor()->rgba();
    const double tintBGR[3] = { tint.blue, tint.green, tint.red };
    auto tintedAt = [&](size_t x, size_t y) {
        std::array<int, 4> pixel = directAt(x, y);
        // The half-transparent band has a = 128 / 255 ≈ 0.502 and so a cover of about 0.251. Its
        // alpha becomes 64 + 128 · 0.749 ≈ 160. An opaque pixel keeps 255, and a clear one has a
        // cover of 0 and stays 0.
        const double a = pixel[3] / 255.0, cover = 0.5 * a;
        std::array<int, 4> out {};
        for (size_t c = 0; c < 3; ++c) out[c] = int(std::lround(tintBGR[c] * 255 * cover + pixel[c] * (1 - cover)));
        out[3] = int(std::lround(255 * cover + pixel[3] * (1 - cover)));
        return out;
    };
    expectEqualTo(drawnByPlayer().get(), tintedAt, "highlighted");
    // Transparent pixels stay untouched, opaque ones visibly change.
    EXPECT_EQ(renderTestPixelAt(drawnByPlayer().get(), 25, 5), (std::array<int, 4> { 0, 0, 0, 0 }));
    // Without this check, a tint that happened to match the band would let the test pass with
    // nothing visibly painted.
    EXPECT_NE(renderTestPixelAt(drawnByPlayer().get(), 5, 5), directAt(5, 5));
    plat::Ref<KXRenderCache> tinted;
    // The same request as for the ordinary bitmap, now made while highlighted, so the two differ
    // only in the state of the flag.
    ASSERT_TRUE(layer->cacheRenderingInRegion(
        whole.get(), plat::transformIdentity(), nullptr, 1.0f, nullptr, true, true, &tinted));
    ASSERT_TRUE(tinted);

    // Cleared: the ordinary bitmap is valid again, the tinted one never, and the drawing is the
    // picture as before.
    picture->setHighlightedInInteractiveMode(false);
    // It is the bitmap made before the highlight, not a new one: its validness went from 1 to 0
    // and is back at 1.
    EXPECT_EQ(ordinary->validness(), 1.0f);
    EXPECT_EQ(tinted->validness(), 0.0f);
    EXPECT_EQ(tinted->persistentValidness(), 0.0f);
    expectEqualTo(drawnByPlayer().get(), directAt, "after");
}

TEST_F(HighlightItem, OnlyAPictureThatCanBeHighlightedTracksAndAHiddenOneSendsNothing)
{
    auto down = event(plat::EventType::LeftMouseDown, 15);
    EXPECT_TRUE(item->wantsToTrackMouseWithMouseDownEventInInteractiveContext(down.get(), context.get()));
    pressable->setCanBeHighlighted(false);
    EXPECT_FALSE(item->wantsToTrackMouseWithMouseDownEventInInteractiveContext(down.get(), context.get()));
    // The support flag is off at this point, so it governs only the tracking. Sending actions is
    // disabled by hiding, as the lines below show.
    EXPECT_FALSE(item->sendingActionsIsDisabled());
    auto* attributes = plat::query<KXMutableCardObjectAttributes>(
        pressable->queryQuorInterface(KXMutableCardObjectAttributes::protocol()));
    ASSERT_TRUE(attributes);
    attributes->setHiddenInPlayer(true);
    EXPECT_TRUE(item->isImageHidden());
    EXPECT_TRUE(item->sendingActionsIsDisabled());
}

TEST_F(HighlightItem, APictureThatCannotMoveTracksLikeAPushButton)
{
    // One press: the events that follow the mouse down at x = 15, each with its x, then the calls
    // the layer should get and the highlight changes expected.
    struct Case {
        const char* what;
        std::vector<std::pair<plat::EventType, double>> following;
        std::vector<std::string> calls;
        std::vector<std::string> highlight;
    };
    // The picture ends at x = 30, so 20 and 25 are on it and 60 is off it. In the last case the
    // highlight goes on at 15, off at 60, on again at 25 and off with the release. In the second
    // it is already off when the button is released, so there is no further change.
    const Case cases[] = {
        { "released on it", { { kUp, 20 } }, { "click" }, { "on", "off" } },
        { "dragged off and released outside", { { kDrag, 20 }, { kDrag, 60 }, { kUp, 60 } }, {}, { "on", "off" } },
        // The modifier change keeps the loop from taking the two drags as one.
        { "dragged off and back, released on it",
            { { kDrag, 60 }, { plat::EventType::FlagsChanged, 60 }, { kDrag, 25 }, { kUp, 25 } }, { "click" },
            { "on", "off", "on", "off" } },
    };
    for (const Case& c : cases) {
        // Both records pile up over the presses, so they are emptied before each case.
        context->calls.clear();
        recorder->clear();
        std::vector<plat::Ref<plat::Event>> following;
        for (const auto& [type, x] : c.following) following.push_back(event(type, x));
        press(following);
        EXPECT_EQ(context->calls, c.calls) << c.what;
        EXPECT_EQ(highlightChanges(), c.highlight) << c.what;
        EXPECT_FALSE(pressable->isHighlightedInInteractiveMode()) << c.what;
        // Nothing may be left in the queue: the press has taken all its events, the release
        // included, even when that came outside the picture.
        EXPECT_EQ(plat::EventQueue::count(), 0u) << c.what;
    }
}

TEST_F(HighlightItem, AKeyTypedDuringAPressIsTakenByThePressWhichStillClicks)
{
    // The highlight tracker handles no keys: the loop drops a key met between drags.
    plat::Event::Fields key;
    key.type = plat::EventType::KeyDown;
    key.characters = "a";
    // The key arrives while the pointer is off the picture, between leaving at 60 and coming back
    // at 20. The press must survive it, light up again and end in a click, and the key must not be
    // left over for others.
    press({ event(kDrag, 60), plat::Event::create(key), event(kDrag, 20), event(kUp, 20) });
    EXPECT_EQ(context->calls, (std::vector<std::string> { "click" }));
    EXPECT_EQ(plat::EventQueue::count(), 0u);
}

TEST_F(HighlightItem, MovablePicturesAreLitWhileTheLayerTracksThemAndDropOffOnlyWhenMoved)
{
    auto* attributes = plat::query<KXMutableCardObjectAttributes>(
        pressable->queryQuorInterface(KXMutableCardObjectAttributes::protocol()));
    ASSERT_TRUE(attributes);
    // With a movable picture the item hands the press to the layer and runs no loop of its own.
    // That is why the presses here need no queued events.
    attributes->setDraggable(true);
    ASSERT_TRUE(attributes->isDraggable());
    for (bool moves : { false, true }) {
        context->calls.clear();
        context->moves = moves;
        press({});
        // The click comes in both cases and after the tracking. The drop-off follows it, and only
        // if the layer reported a movement.
        const std::vector<std::string> expected = moves ? std::vector<std::string> { "drag lit", "click", "drop-off" }
                                                        : std::vector<std::string> { "drag lit", "click" };
        EXPECT_EQ(context->calls, expected) << moves;
        EXPECT_FALSE(pressable->isHighlightedInInteractiveMode());
    }
    // Dragging is switched off first, so that the press is handed over for resizing alone.
    attributes->setDraggable(false);
    attributes->setResizable(true);
    context->calls.clear();
    // The layer reports a resize that did take place, and still no drop-off is expected: that
    // belongs to dragging only.
    context->moves = true;
    press({});
    EXPECT_EQ(context->calls, (std::vector<std::string> { "resize lit", "click" }));
    EXPECT_FALSE(pressable->isHighlightedInInteractiveMode());
}

TEST_F(HighlightItem, WithOptionThePictureIsDraggedOutOfThePlayerWithoutActions)
{
    // The release is queued although the drag source takes no events: finding it still there
    // afterwards shows that the item did not start its own tracking loop.
    press({ event(kUp, 15) }, plat::EventModifier::Option);
    ASSERT_EQ(dragSource->dragged.size(), 1u);
    EXPECT_EQ(dragSource->dragged[0].get(), pressable.get());
    EXPECT_TRUE(context->calls.empty());
    EXPECT_TRUE(highlightChanges().empty());
    // The press itself is left to the drag: the release stays queued.
    EXPECT_EQ(plat::EventQueue::count(), 1u);

    // A view that cannot drag objects out: nothing at all.
    plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);
    // A plain KXView does not implement KXNodeDragSource. Replacing the context's view also gives
    // up the drag source view, so dragSource is not used from here on.
    context->view = KXView::create({ 0, 0, 100, 10 });
    press({}, plat::EventModifier::Option);
    EXPECT_TRUE(context->calls.empty());
    EXPECT_TRUE(highlightChanges().empty());
}

// In the player's interaction layer: a picture that can be highlighted, with click actions, over
// a drop-off object to its right.
TEST_F(Highlight, InThePlayerADraggablePictureSendsDropOffActionsOnlyWhenMovedAndOneDraggedOffNone)
{
    interactiontest::RecordingLog::Scope logScope;
    interactiontest::RecordingLog& log = interactiontest::RecordingLog::shared();
    auto document = plat::make<KXDocument>();
    // The setup and the drags below change the objects of this document. None of these changes is
    // to be registered for undo.
    document->undoManager()->disableUndoRegistration();
    auto pressable = KXUserObject::defaultObject<PressablePicture>();
    ASSERT_TRUE(pressable && pressable->initWithMediaError(media.get(), nullptr));
    pressable->setCanBeHighlighted(true);
    auto target = KXUserObject::defaultObject<DropTarget>();
    // The target covers x from 200 to 260 and y from 20 to 80, the picture x from 20 to 50 and y
    // from 20 to 30. The casts give both tuples the same type, which the braced list needs for the
    // loop.
    for (auto [object, frame, event] :
        { std::tuple { (KXUserObject*)target.get(), plat::Rect(200, 20, 60, 60), kKXDefaultActionEventType },
            std::tuple { (KXUserObject*)pressable.get(), plat::Rect(20, 20, 30, 10), kKXClickActionEventType } }) {
        auto* geometry = plat::query<KXMutableGeometryAttributes>(object);
        geometry->setSize(frame.size);
        geometry->setAffineTransform(plat::transformMakeTranslation(frame.origin.x, frame.origin.y));
        // Each object gets one action, for its own kind of event, so each entry in the log tells
        // both what was sent and to whom.
        object->actor()->setActions({ interactiontest::RecordingAction::make(event) });
    }
    target->setDropOffOnly(true);
    auto card = KXNode::nodeWithChildren<KXUserObject>({ target, pressable });
    card->setSupport(document.get());
    auto context = plat::make<PlayerContext>();
    // The hit tester and the root layer must work on the same card, or presses would be looked up
    // among other objects than those the layer shows.
    context->hitTester->setRootNode(card.get());
    auto root = plat::make<KXPlayerRootCanvasLayer>();
    root->setContext(context.get());
    root->setCard(card.get());
    // The root layer is handed a pointer to this local set. It is reset to null at the end of the
    // test, before the set goes out of scope.
    const KXNamedSublayersCanvasLayer::IdentifierSet enabled { KXInteractivePlayerCanvasLayerIdentifier };
    root->setEnabledSublayerIdentifiers(&enabled);
    KXInteractiveObjectsLayer* layer = root->interactiveObjectsLayer();
    // Makes sure that the layer uses the picture's interactive item. The presses below would
    // otherwise test some other item.
    ASSERT_TRUE(plat::objectCast<KXInteractiveGraphicObject>(layer->canvasItemForNode(pressable.get())));

    auto mouse = [&](plat::EventType type, plat::Point inView) {
        plat::Event::Fields fields;
        fields.type = type;
        // Events carry window coordinates. Converting from the view lets the cases below be
        // written in the same space as the frames.
        fields.locationInWindow = context->view->convertPointToView(inView, nullptr);
        fields.clickCount = 1;
        return plat::Event::create(fields);
    };
    // Presses at (30, 25), inside the picture's first frame, after queuing the drags and the
    // release for the tracking loop to find. The log is emptied first, so the answer lists what
    // this press sent, in order, each entry as the event type followed by "picture" or "target".
    auto press = [&](std::vector<plat::Point> drags, plat::Point up) {
        log.clear();
        for (plat::Point p : drags) plat::EventQueue::postEvent(mouse(kDrag, p).get(), false);
        plat::EventQueue::postEvent(mouse(kUp, up).get(), false);
        EXPECT_TRUE(root->handleMouseDown(mouse(plat::EventType::LeftMouseDown, { 30, 25 }).get()));
        // However the press ends, the picture must not stay lit.
        EXPECT_FALSE(pressable->isHighlightedInInteractiveMode());
        std::vector<std::string> sent;
        for (const auto& entry : log.entries())
            sent.push_back(entry.eventType + (entry.node.get() == pressable.get() ? " picture" : " target"));
        return sent;
    };
    const std::string click = std::string(kKXClickActionEventType) + " picture";
    const std::string dropOff = std::string(kKXDefaultActionEventType) + " target";

    // Not draggable: a press released on it clicks, one dragged off and released outside does not.
    EXPECT_EQ(press({}, { 32, 25 }), (std::vector<std::string> { click }));
    // The point (100, 100) lies on neither object, so the press ends without sending anything.
    EXPECT_TRUE(press({ { 100, 100 } }, { 100, 100 }).empty());
    // Draggable: clicks whether moved or not, drops off only when moved (its centre lands on the
    // target).
    pressable->setDraggable(true);
    EXPECT_EQ(press({}, { 30, 25 }), (std::vector<std::string> { click }));
    // From (30, 25) to (225, 45) the pointer moves by (195, 20). The picture's centre goes from
    // (35, 25) to (230, 45), inside the target. This case belongs at the end, since it can leave
    // the picture away from the point where press() clicks.
    EXPECT_EQ(press({ { 120, 40 } }, { 225, 45 }), (std::vector<std::string> { click, dropOff }));

    plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);
    // The root layer lets go of the set, the card and the context while all of them still exist,
    // and the hit tester lets go of the card last.
    root->setEnabledSublayerIdentifiers(nullptr);
    root->setRepresentedObject(nullptr);
    root->setContext(nullptr);
    context->hitTester->setRootNode(nullptr);
}
