// The flat items of stacks and cards, and the items that put a real view on the card while they
// are active: how they hit, when they leave, how a press reaches their view, and when a text
// item may activate. The layer here is a small recording context, so that the items are seen
// exactly as they call it.
#include "RenderTestSupport.h"
#include "deckcore/buttons/KXSystemButtonAttributes.h"
#include "deckcore/buttons/KXSystemPushButton.h"
#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXInteractiveFlatObject.h"
#include "deckcore/canvas/KXSimpleCanvasSublayer.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/controls/KXInteractiveSystemViewItem.h"
#include "deckcore/controls/KXSystemControl.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/render/KXUserObjectView.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Event.h"
#include "platform/ui/NativeControlView.h"

#include <functional>

using plat::Point;
using plat::Rect;
using plat::Ref;

namespace {

// The card view's part: a card view whose user space is its own, with the card's hit tester.
class ItemsContext : public plat::Object, public KXCanvasLayerContext {
    QUOR_OBJECT(ItemsContext, plat::Object)
public:
    // The hit tester is made with the interactive hit-testing protocol, so it asks objects through
    // that protocol. The view is 800 × 600, and every frame and press point in the tests below is
    // given in its coordinates.
    ItemsContext()
        : view_(KXUserObjectView::create({ 0, 0, 800, 600 }))
        , hitTester_(plat::make<KXCanvasHitTester>(&KXUserObjectInteractiveHitTesting::protocol()))
    {
        hitTester_->setCanvasLayerContext(this);
    }
    // The hit tester is reference counted and could outlive this context, so the pointer back to
    // the context is cleared before the context goes.
    ~ItemsContext() override { hitTester_->setCanvasLayerContext(nullptr); }
    plat::View* renderingView() const override { return view_.get(); }
    KXCanvasHitTester* canvasHitTester() const override { return hitTester_.get(); }
    KXActionExecutionManager* actionExecutionManager() const override { return nullptr; }
    plat::Object* actionExecutionContext() const override { return nullptr; }

    KXUserObjectView* view() const { return view_.get(); }
    KXCanvasHitTester* hitTester() const { return hitTester_.get(); }

private:
    Ref<KXUserObjectView> view_;
    Ref<KXCanvasHitTester> hitTester_;
};

// The interaction layer as the items see it: it activates one item and records what the items
// ask of it.
class ItemsLayer : public KXSimpleCanvasSublayer, public KXInteractiveCanvasContext {
    QUOR_OBJECT(ItemsLayer, KXSimpleCanvasSublayer)
public:
    // Not owned. The fixture sets it in SetUp; until then context() and
    // nodeVisualizationDisabling() both answer null.
    ItemsContext* itemsContext = nullptr;
    // A strong reference: for some tests it is the only thing that keeps the active item alive.
    // Whoever deactivates the item directly must also clear this, or TearDown deactivates it a
    // second time.
    Ref<plat::Object> activeItem;
    // Plain pointers, kept for counting and comparing only. An item may have been freed since it
    // was recorded, so they must not be followed.
    std::vector<plat::Object*> clicked;
    std::vector<plat::Object*> deactivationRequests;
    // Runs after the request is recorded but before the item is deactivated, so a test can look at
    // the object exactly as it is when the item asks to leave.
    std::function<void()> onDeactivationRequest;

    void activate(plat::Object* item)
    {
        // The item is stored before it is activated, so a request to deactivate that came during
        // activation would already find it.
        activeItem = item;
        KXCanvasItemActivation::of(item)->activateInCanvasLayer(this);
    }

    KXCanvasLayerContext* context() const override { return itemsContext; }
    KXUserObjectView* nodeVisualizationDisabling() const override
    {
        return itemsContext ? itemsContext->view() : nullptr;
    }
    void trackMouseForDraggableItemWithMouseDownEventWasDragged(plat::Object*, plat::Event*, bool*) override { }
    void trackMouseForResizableItemWithMouseDownEventWasResized(plat::Object*, plat::Event*, bool*) override { }
    void trackMouseForRotatableItemWithMouseDownEventWasRotated(plat::Object*, plat::Event*, bool*) override { }
    void sendClickActionsForItemIfNeeded(plat::Object* item) override { clicked.push_back(item); }
    void sendDropOffActionsFromItemIfNeeded(plat::Object*) override { }
    bool itemHasClickActions(plat::Object*) override { return false; }
    void sendClickActionsForHypertextLink(plat::Object*) override { }
    bool performActionsMappedToKeyEvent(plat::Event*) override { return false; }
    Ref<KXCursor> defaultInteractiveModeCursor() override { return nullptr; }
    void deactivateInteractiveItem(plat::Object* item) override
    {
        deactivationRequests.push_back(item);
        if (onDeactivationRequest) onDeactivationRequest();
        // Moving the reference out first empties the member, so a request made from within
        // deactivate() finds nothing active and does not repeat the work. The local reference
        // keeps the item alive until deactivate() has returned. It is the held item that is
        // deactivated; the argument is only recorded.
        if (Ref<plat::Object> active = std::move(activeItem)) KXCanvasItemActivation::of(active.get())->deactivate();
    }
    bool resignFirstResponder() override { return true; }
};

// A view that runs `onMouseDown` when pressed.
class PressedView : public plat::View {
    QUOR_OBJECT(PressedView, plat::View)
public:
    std::function<void(plat::Event*)> onMouseDown;
    int presses = 0;
    bool acceptsFirstResponder() const override { return true; }
    void mouseDown(plat::Event* event) override
    {
        // Counted before the callback runs, so a callback that causes another press would see its
        // own press already in the count.
        ++presses;
        if (onMouseDown) onMouseDown(event);
    }
};

// A view item whose view is 100 × 50 points with a pressable subview over its left half.
class TestViewItem : public KXInteractiveViewItem {
    QUOR_OBJECT(TestViewItem, KXInteractiveViewItem)
public:
    explicit TestViewItem(plat::Object* node)
        : KXInteractiveViewItem(node)
    {
    }
    // Made together with the item rather than in createView(), so a test can reach it before the
    // item has a view, and can hold it after the item is gone.
    Ref<PressedView> subview = plat::make<PressedView>();
    int viewsMade = 0;
    // Takes the question of whether the object may be activated out of these tests: the items here
    // can show their view on any node.
    bool objectCanBeActivated() override { return true; }
    Ref<plat::View> createView() override
    {
        ++viewsMade;
        Ref<plat::View> view = plat::View::create({ 0, 0, 100, 50 });
        // With the object at (40, 30), this subview covers x 40 to 90 and y 30 to 80 of the
        // context's view. A press at (50, 40) therefore lands in it, at its point (10, 10).
        subview->setFrame({ 0, 0, 50, 50 });
        view->addSubview(subview.get());
        return view;
    }
};

// A text item whose card plays an animation moving its node, when told so.
class AnimatedTextItem : public KXInteractiveTextItem {
    QUOR_OBJECT(AnimatedTextItem, KXInteractiveTextItem)
public:
    explicit AnimatedTextItem(plat::Object* node)
        : KXInteractiveTextItem(node)
    {
    }
    // Stands in for a real animation: the override below returns it, so the text item can be
    // tested without a card or a build on it.
    bool animated = false;

protected:
    bool nodeIsAnimatedOnItsCard() override { return animated; }
};

// A text-view object: stored as a system text view.
class TextViewPiece : public RenderTestObject {
    QUOR_OBJECT(TextViewPiece, RenderTestObject)
public:
    // Decides which class the object's nodeData() has. The text test casts that data to
    // KXSystemTextViewData to make it editable or not.
    const plat::Class& nodeDataClass() const override { return KXSystemTextViewData::classObject(); }
};

} // namespace

// Deriving from a protocol's C++ class does not by itself enter the protocol in the runtime class;
// the adopt() call does. TextViewPiece also sets a factory, as it is made through defaultObject
// and not by a direct call of make.
QUOR_DEFINE_CLASS(
    ItemsContext, "ViewItemsTestContext", [](plat::Class& c) { c.adopt(KXCanvasLayerContext::protocol()); })
QUOR_DEFINE_CLASS(
    ItemsLayer, "ViewItemsTestLayer", [](plat::Class& c) { c.adopt(KXInteractiveCanvasContext::protocol()); })
QUOR_DEFINE_CLASS(PressedView, "ViewItemsTestPressedView")
QUOR_DEFINE_CLASS(TestViewItem, "ViewItemsTestViewItem")
QUOR_DEFINE_CLASS(AnimatedTextItem, "ViewItemsTestAnimatedTextItem")
QUOR_DEFINE_CLASS(TextViewPiece, "ViewItemsTestTextViewPiece",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new TextViewPiece(); }); })

namespace {

class InteractiveViewItems : public ::testing::Test {
protected:
    void SetUp() override { layer->itemsContext = context.get(); }
    // Takes a view that is still shown off the context's view while layer, context and card all
    // exist. A failed ASSERT leaves a test early, so this also cleans up after items the test did
    // not get round to deactivating.
    void TearDown() override
    {
        if (layer->activeItem) KXCanvasItemActivation::of(layer->activeItem.get())->deactivate();
        layer->activeItem = nullptr;
    }

    // The piece on a card of its own, at `frame`.
    Ref<RenderTestObject> pieceOnCard(Rect frame)
    {
        // The fixture holds the card, because the piece needs its parent for the length of the
        // test and some tests remove the piece from it.
        Ref<RenderTestObject> piece = renderTestObject(frame.size, frame.origin);
        card = KXNode::nodeWithChildren<KXUserObject>({ piece });
        return piece;
    }
    Ref<plat::Event> mouseDown(Point inView)
    {
        plat::Event::Fields fields;
        fields.type = plat::EventType::LeftMouseDown;
        // Events carry window coordinates, so the view's point is converted first; the null view
        // stands for the window. Tests can then give every press in the same coordinates as the
        // object's frame.
        fields.locationInWindow = context->view()->convertPointToView(inView, nullptr);
        fields.clickCount = 1;
        return plat::Event::create(fields);
    }
    std::set<plat::Object*> ignored() const { return context->view()->ignoredChildren(); }

    // Declared first and so destroyed last: whatever was autoreleased during a test is released
    // only after the card, layer and context have let go of their own references.
    plat::AutoreleasePool pool;
    Ref<ItemsContext> context = plat::make<ItemsContext>();
    Ref<ItemsLayer> layer = plat::make<ItemsLayer>();
    Ref<KXUserObject> card;
};

// MARK: - Flat items

TEST_F(InteractiveViewItems, StacksAndCardsAreHitOverTheirCardSizeAndNeverWhenEmpty)
{
    // No size is set on the stack, which brings in the 640 × 480 used by the first three cases.
    // The two cards get a size of their own.
    auto stack = KXUserObject::defaultObject<KXStack>();
    auto sized = KXUserObject::defaultObject<KXCard>();
    plat::query<KXMutableSizeAttributes>(sized.get())->setSize({ 300, 200 });
    auto empty = KXUserObject::defaultObject<KXCard>();
    plat::query<KXMutableSizeAttributes>(empty.get())->setSize({ 0, 0 });

    // The points lie one unit to either side of an edge: 639 is inside a width of 640 and 641 is
    // outside. For the card of zero size even its own origin must miss, so an empty card can never
    // take a press.
    const struct {
        const char* name;
        plat::Object* node;
        Point point;
        bool hit;
    } cases[] = {
        { "stack, unset card size: inside 640 x 480", stack.get(), { 639, 479 }, true },
        { "stack, unset card size: right of it", stack.get(), { 641, 10 }, false },
        { "stack, unset card size: above it", stack.get(), { 10, 481 }, false },
        { "card: inside its own size", sized.get(), { 299, 199 }, true },
        { "card: outside its own size", sized.get(), { 301, 10 }, false },
        { "card of zero size", empty.get(), { 0, 0 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* item = plat::objectCast<KXInteractiveFlatObject>(
            c.node->queryQuorInterface(KXInteractivePlayerItem::protocol()));
        // An assertion and not an expectation, since the next line follows the pointer. It fails
        // both when the node has no player item and when the item is of another kind.
        ASSERT_TRUE(item);
        EXPECT_EQ(item->hitTestPointInCanvasLayer(c.point, layer.get()), c.hit);
    }
}

// MARK: - Rectangles nearly equal

TEST_F(InteractiveViewItems, RectanglesAreNearlyEqualWithinATolerancePerAxis)
{
    const Rect base(100, 50, 200, 100); // x reach 300, y reach 150
    // The tolerance is a share of how far the rectangles reach on each axis. At 0.0005 that allows
    // about 0.15 in x (0.0005 × 300) and 0.075 in y (0.0005 × 150). So an x off by 0.12 passes and
    // one off by 0.18 fails, while a height off by 0.09 fails although the same distance would
    // pass in x.
    const struct {
        const char* name;
        Rect a, b;
        bool equal;
    } cases[] = {
        { "identical", base, base, true },
        { "x off by 0.0004 of the reach", base, Rect(100 + 0.0004 * 300, 50, 200, 100), true },
        { "x off by 0.0006 of the reach", base, Rect(100 + 0.0006 * 300, 50, 200, 100), false },
        { "height off by 0.0006 of the y reach", base, Rect(100, 50, 200, 100 + 0.0006 * 150), false },
        { "width off by 0.0004 of the x reach", base, Rect(100, 50, 200 + 0.0004 * 300, 100), true },
        { "zero rectangles", Rect(), Rect(), true },
        { "zero and a tiny one (a reach of 0 counts as 1)", Rect(), Rect(0.0004, 0, 0, 0), true },
        { "not finite", base, Rect(NAN, 50, 200, 100), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KXRectsNearlyEqual(c.a, c.b, 0.0005), c.equal);
        // The same pair the other way round: the answer must not depend on which rectangle is
        // taken as the measure.
        EXPECT_EQ(KXRectsNearlyEqual(c.b, c.a, 0.0005), c.equal);
    }
}

// MARK: - View items

TEST_F(InteractiveViewItems, AnActiveItemShowsItsViewInPlaceOfTheObjectAndKeepsItForTheNextTime)
{
    Ref<RenderTestObject> piece = pieceOnCard({ 40, 30, 100, 50 });
    auto item = plat::make<TestViewItem>(piece.get());
    EXPECT_FALSE(item->isActive());
    // Without a view on the card there is nothing to draw, so the bounds are empty although the
    // object itself has a frame.
    EXPECT_EQ(item->renderingBoundsInCanvasLayer(layer.get()), Rect());

    layer->activate(item.get());
    ASSERT_TRUE(item->view());
    EXPECT_TRUE(item->isActive());
    EXPECT_EQ(item->activeItemContext(), static_cast<KXInteractiveCanvasContext*>(layer.get()));
    EXPECT_EQ(item->view()->superview(), context->view());
    EXPECT_EQ(item->view()->frame(), Rect(40, 30, 100, 50));
    EXPECT_EQ(item->renderingBoundsInCanvasLayer(layer.get()), Rect(40, 30, 100, 50));
    // The object is left out of the view's own drawing while the item's view stands in its place;
    // otherwise both would show at once.
    EXPECT_EQ(ignored(), std::set<plat::Object*> { piece.get() });

    // Out of place: the view is framed again, and the change is reported only when it is more
    // than a rounding.
    item->view()->setFrame({ 40.001, 30, 100, 50 });
    EXPECT_FALSE(item->updateIfNeededInCanvasLayer(layer.get()));
    // Five points off is a real change and is reported, while the 0.001 above stays within the
    // tolerance.
    item->view()->setFrame({ 45, 30, 100, 50 });
    EXPECT_TRUE(item->updateIfNeededInCanvasLayer(layer.get()));

    // The item is deactivated directly and not by a request to the layer, so the layer's reference
    // has to be cleared by hand on the next line.
    KXCanvasItemActivation::of(layer->activeItem.get())->deactivate();
    layer->activeItem = nullptr;
    EXPECT_FALSE(item->isActive());
    EXPECT_EQ(item->activeItemContext(), nullptr);
    // The item still holds its view here; only the place in the view tree is given up. That is
    // what lets the next activation show the same view without a second createView().
    EXPECT_EQ(item->view()->superview(), nullptr);
    EXPECT_TRUE(ignored().empty());
    layer->activate(item.get());
    EXPECT_EQ(item->viewsMade, 1);
}

TEST_F(InteractiveViewItems, AnActiveItemLeavesBeforeItsObjectMovesAndAfterItIsHidden)
{
    Ref<RenderTestObject> piece = pieceOnCard({ 40, 30, 100, 50 });
    auto item = plat::make<TestViewItem>(piece.get());
    auto* geometry = plat::query<KXMutableGeometryAttributes>(piece.get());

    // Moving an inactive object asks nothing.
    geometry->setAffineTransform(plat::transformMakeTranslation(10, 10));
    EXPECT_TRUE(layer->deactivationRequests.empty());

    Rect frameSeen;
    bool hiddenSeen = false;
    // Both values are read inside the request, which shows the order: a move is asked about before
    // it is made, and hiding after it is made.
    layer->onDeactivationRequest = [&] {
        frameSeen = geometry->frameBoundingRect();
        hiddenSeen = piece->isHiddenInPlayer();
    };
    layer->activate(item.get());
    // The item must leave while the object is still at its old place, so the frame read during the
    // request is the one from the first transform and not (60, 70).
    geometry->setAffineTransform(plat::transformMakeTranslation(60, 70));
    ASSERT_EQ(layer->deactivationRequests, std::vector<plat::Object*> { item.get() });
    EXPECT_EQ(frameSeen, Rect(10, 10, 100, 50)); // still where it was
    EXPECT_FALSE(item->isActive());
    EXPECT_TRUE(ignored().empty());

    layer->activate(item.get());
    piece->setHiddenInPlayer(true);
    // Counted together with the request from the move above, as the list is not cleared in
    // between.
    ASSERT_EQ(layer->deactivationRequests.size(), 2u);
    EXPECT_TRUE(hiddenSeen); // after the change
    EXPECT_FALSE(item->isActive());

    // Hiding or showing while inactive asks nothing more.
    piece->setHiddenInPlayer(false);
    EXPECT_EQ(layer->deactivationRequests.size(), 2u);
}

TEST_F(InteractiveViewItems, DeactivatingAnItemWhoseObjectLeftItsCardLeavesTheViewAlone)
{
    Ref<RenderTestObject> piece = pieceOnCard({ 40, 30, 100, 50 });
    auto item = plat::make<TestViewItem>(piece.get());
    layer->activate(item.get());
    // The removal makes no request of its own: the item is still the layer's active one on the
    // next line. Deactivating then has to take the view down without a card to find the object on.
    card->removeQuorChild(piece.get());
    KXCanvasItemActivation::of(layer->activeItem.get())->deactivate();
    layer->activeItem = nullptr;
    EXPECT_FALSE(item->isActive());
    EXPECT_EQ(item->view()->superview(), nullptr);
}

TEST_F(InteractiveViewItems, APressGoesToTheSubviewUnderItAndThenToTheClickActions)
{
    Ref<RenderTestObject> piece = pieceOnCard({ 40, 30, 100, 50 });
    auto item = plat::make<TestViewItem>(piece.get());

    // Inactive: neither wanted nor handled.
    EXPECT_FALSE(
        item->wantsToTrackMouseWithMouseDownEventInInteractiveContext(mouseDown({ 50, 40 }).get(), layer.get()));
    // Tracking is called although the item has just said it does not want the press, to show that
    // an inactive item also does nothing when it is asked anyway.
    item->trackMouseWithMouseDownEventInInteractiveContext(mouseDown({ 50, 40 }).get(), layer.get());
    EXPECT_TRUE(layer->clicked.empty());

    layer->activate(item.get());
    EXPECT_TRUE(
        item->wantsToTrackMouseWithMouseDownEventInInteractiveContext(mouseDown({ 50, 40 }).get(), layer.get()));
    bool handlingSeen = false;
    // The flag is read from inside the subview's mouseDown because it is up only while the press
    // is being forwarded. Afterwards it must be down again, or later presses would be ignored.
    item->subview->onMouseDown = [&](plat::Event*) { handlingSeen = item->isHandlingMouseEvent(); };
    item->trackMouseWithMouseDownEventInInteractiveContext(mouseDown({ 50, 40 }).get(), layer.get());
    EXPECT_EQ(item->subview->presses, 1);
    EXPECT_TRUE(handlingSeen);
    EXPECT_FALSE(item->isHandlingMouseEvent());
    EXPECT_EQ(layer->clicked, std::vector<plat::Object*> { item.get() });

    // Outside every subview the click actions still go.
    item->trackMouseWithMouseDownEventInInteractiveContext(mouseDown({ 300, 300 }).get(), layer.get());
    EXPECT_EQ(item->subview->presses, 1);
    EXPECT_EQ(layer->clicked.size(), 2u);
}

TEST_F(InteractiveViewItems, APressArrivingWhileOneIsForwardedIsIgnored)
{
    Ref<RenderTestObject> piece = pieceOnCard({ 40, 30, 100, 50 });
    auto item = plat::make<TestViewItem>(piece.get());
    layer->activate(item.get());
    // The subview answers each press by sending the item another. Without the item's guard this
    // would go on without end; with it the inner press is dropped whole, which leaves one press
    // and one click.
    item->subview->onMouseDown = [&](plat::Event*) {
        item->trackMouseWithMouseDownEventInInteractiveContext(mouseDown({ 50, 40 }).get(), layer.get());
    };
    item->trackMouseWithMouseDownEventInInteractiveContext(mouseDown({ 50, 40 }).get(), layer.get());
    EXPECT_EQ(item->subview->presses, 1);
    EXPECT_EQ(layer->clicked.size(), 1u);
}

TEST_F(InteractiveViewItems, AnItemWhoseObjectIsRemovedDuringThePressLivesToSendItsClickActions)
{
    Ref<RenderTestObject> piece = pieceOnCard({ 40, 30, 100, 50 });
    plat::WeakRef<TestViewItem> weak;
    // Held apart from the item, so that the callback and the count of presses can still be used
    // once the item has been freed.
    Ref<PressedView> subview;
    {
        // The item is made in a scope of its own so that, after it, the layer's activeItem is the
        // only strong reference left.
        auto item = plat::make<TestViewItem>(piece.get());
        weak = item;
        subview = item->subview;
        layer->activate(item.get());
    }
    // The object's own action removes it; the layer lets its item go.
    subview->onMouseDown = [&](plat::Event*) {
        card->removeQuorChild(piece.get());
        // This drops the layer's reference in the middle of the press. The item still has its
        // click actions to send after the subview returns, so it must not be freed here.
        layer->deactivateInteractiveItem(layer->activeItem.get());
        EXPECT_TRUE(weak.lock()); // the press keeps it
    };
    // The reference returned by lock() lasts to the end of this statement, so the item can be
    // found gone only from the next line on.
    weak.lock()->trackMouseWithMouseDownEventInInteractiveContext(mouseDown({ 50, 40 }).get(), layer.get());
    EXPECT_FALSE(weak.lock());
    // Only the number of clicks is compared, since the recorded pointer now belongs to a freed
    // item.
    ASSERT_EQ(layer->clicked.size(), 1u);
    EXPECT_EQ(subview->presses, 1);
}

// MARK: - Text items

TEST_F(InteractiveViewItems, ATextItemActivatesAndShowsTheTextCursorUnlessAnAnimationMovesItsTemporaryObject)
{
    auto piece = KXUserObject::defaultObject<TextViewPiece>();
    plat::objectCast<KXSystemTextViewData>(piece->nodeData())->setEditable(true);
    auto item = plat::make<AnimatedTextItem>(piece.get());
    // Activation is refused only when the object is both temporary and animated; either one alone
    // does not matter. Being editable has no part in activation and decides only the cursor, so
    // the item that is not editable activates but offers no text cursor.
    const struct {
        const char* name;
        bool temporary, animated, editable;
        bool activates, textCursor;
    } cases[] = {
        { "editable", false, false, true, true, true },
        { "not editable", false, false, false, true, false },
        { "animated but not temporary", false, true, true, true, true },
        { "temporary, not animated", true, false, true, true, true },
        { "temporary and animated", true, true, true, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        piece->setTemporary(c.temporary);
        item->animated = c.animated;
        plat::objectCast<KXSystemTextViewData>(piece->nodeData())->setEditable(c.editable);
        EXPECT_EQ(item->wantsToActivateWithMouseInInteractiveContext(layer.get()), c.activates);
        // Activation by the mouse and activation without it must follow the same rule, so each
        // case checks both.
        EXPECT_EQ(item->wantsToActivateImplicitlyInInteractiveContext(layer.get()), c.activates);
        Ref<KXCursor> cursor = item->cursorAtPointModifierFlagsInCanvasLayer({ 1, 1 }, 0, layer.get());
        EXPECT_EQ(cursor.get(), c.textCursor ? KXCursor::textCursor() : nullptr);
    }
}

} // namespace

// MARK: - System views

namespace {

// A duplicate control shown through a view of its own.
class HostedControl : public KXSystemControl, public KXSystemControlViewHosting {
    QUOR_OBJECT(HostedControl, KXSystemControl)
public:
    // A view apart from the control's own native view, so a test can tell which of the two the
    // item has put up.
    Ref<plat::View> hosted = plat::View::create({ 0, 0, 10, 10 });
    plat::View* systemControlView() override { return hosted.get(); }
};

// A system object that hands out hosted duplicates and counts the live ones.
class SystemPiece : public RenderTestObject, public KXSystemViewDuplicatingInterface {
    QUOR_OBJECT(SystemPiece, RenderTestObject)
public:
    // Holds each duplicate until it is handed back, so its size is the number of duplicates given
    // out and not yet returned.
    std::vector<Ref<KXSystemControl>> live;
    Ref<plat::Object> addDuplicateQuorSystemView() override
    {
        live.push_back(plat::make<HostedControl>());
        return live.back();
    }
    void removeDuplicateQuorSystemView(plat::Object* duplicate) override
    {
        // Matched by identity. A duplicate that is not in the list changes nothing.
        std::erase_if(live, [&](const Ref<KXSystemControl>& d) { return d.get() == duplicate; });
    }
};

} // namespace

QUOR_DEFINE_CLASS(HostedControl, "ViewItemsTestHostedControl",
    [](plat::Class& c) { c.adopt(KXSystemControlViewHosting::protocol()); })
QUOR_DEFINE_CLASS(SystemPiece, "ViewItemsTestSystemPiece", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new SystemPiece(); });
    c.adopt(KXSystemViewDuplicatingInterface::protocol());
})

TEST_F(InteractiveViewItems, ASystemViewItemShowsADuplicateOfTheControlUntilItsViewIsDisposedOf)
{
    auto piece = KXUserObject::defaultObject<SystemPiece>();
    {
        auto item = plat::make<KXInteractiveSystemViewItem>(piece.get());
        plat::View* view = item->viewCreateIfNeeded(true);
        ASSERT_EQ(piece->live.size(), 1u);
        EXPECT_EQ(view, plat::objectCast<HostedControl>(piece->live[0].get())->hosted.get());
        // Asking again returns the view already made and takes no second duplicate.
        EXPECT_EQ(item->viewCreateIfNeeded(true), view);
        // Disposing of the view also hands the duplicate back. The item stays usable, and the next
        // call starts over with a new duplicate.
        item->invalidateView();
        EXPECT_TRUE(piece->live.empty());
        EXPECT_EQ(item->view(), nullptr);
        item->viewCreateIfNeeded(true);
        EXPECT_EQ(piece->live.size(), 1u);
    }
    EXPECT_TRUE(piece->live.empty()); // released with the item

    // An object that cannot duplicate gives no view.
    auto plain = renderTestObject({ 10, 10 });
    auto item = plat::make<KXInteractiveSystemViewItem>(plain.get());
    EXPECT_EQ(item->viewCreateIfNeeded(true), nullptr);
}

TEST_F(InteractiveViewItems, APushButtonsSystemViewItemShowsTheWidgetOfItsDuplicate)
{
    auto button = KXUserObject::defaultObject<KXSystemPushButton>();
    // The manager belongs to the button's data and lists the duplicates in use, as `live` does for
    // the test object above.
    KXSystemViewManager* manager = plat::objectCast<KXSystemObjectData>(button->nodeData())->viewManager();
    auto item = plat::make<KXInteractiveSystemViewItem>(button.get());
    plat::View* view = item->viewCreateIfNeeded(true);
    ASSERT_EQ(manager->duplicates().size(), 1u);
    auto* duplicate = plat::objectCast<KXSystemControl>(manager->duplicates()[0].get());
    ASSERT_NE(duplicate, nullptr);
    // The button's own system view must stay where it is, so the item shows a second control and
    // never the original.
    EXPECT_NE(duplicate, button->quorSystemView());
    EXPECT_EQ(view, duplicate->nativeView());
    item->invalidateView();
    EXPECT_TRUE(manager->duplicates().empty());
}

TEST_F(InteractiveViewItems, AViewItemServesItsOwnObjectAndMakesAnItemOfItsClassForAnother)
{
    auto piece = renderTestObject({ 10, 10 });
    auto other = renderTestObject({ 20, 20 });
    auto item = plat::make<KXInteractiveSystemViewItem>(piece.get());
    // For its own object an item returns itself and not a copy, so state such as an active view
    // stays in one place. For another object it makes a new item, of its own class and not the
    // base class, bound to that object.
    EXPECT_EQ(item->implementationForQuorObject(piece.get()).get(), item.get());
    Ref<KXInteractiveViewItem> made = item->implementationForQuorObject(other.get());
    ASSERT_TRUE(made);
    EXPECT_TRUE(plat::objectCast<KXInteractiveSystemViewItem>(made.get()));
    EXPECT_EQ(made->node(), other.get());
    // It answers its object's interfaces.
    EXPECT_EQ(plat::query<KXGeometryAttributes>(made.get()), plat::query<KXGeometryAttributes>(other.get()));
    EXPECT_EQ(item->implementationForQuorObject(nullptr), nullptr);
}
