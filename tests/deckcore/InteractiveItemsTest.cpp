// The player's interactive items in its interaction layer, and the player's root canvas layer:
// which press passes down to the object below, how system buttons track a press (events posted
// to the queue stand for the mouse), what actions a press sends, and which layers the root makes.
#include "CanvasTestDoubles.h"
#include "RenderTestSupport.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/buttons/KXInteractiveButtonObject.h"
#include "deckcore/buttons/KXSystemButtonAttributes.h"
#include "deckcore/buttons/KXSystemPushButton.h"
#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXInteractiveCanvasItem.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/canvas/KXInteractivePlayerCanvasLayer.h"
#include "deckcore/canvas/KXPlayerRootCanvasLayer.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/controls/KXSystemControl.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/render/KXView.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/EventQueue.h"
#include "tests/support/RecordingAction.h"

#include <gtest/gtest.h>

using plat::Point;
using plat::Rect;
using plat::Ref;

namespace {

// Hit where the object's frame is (user space).
class FrameHitTester : public plat::Object, public virtual KXUserObjectInteractiveHitTesting {
    QUOR_OBJECT(FrameHitTester, plat::Object)
public:
    explicit FrameHitTester(plat::Object* object)
        : object_(object)
    {
    }
    // The frame is the axis-aligned bounding rectangle, so the whole rectangle counts as hit
    // whatever the object draws in it. An object that answers no geometry is never hit.
    bool hitTestUserPoint(Point point) override
    {
        auto* geometry = plat::query<KXGeometryAttributes>(object_.get());
        return geometry && plat::rectContainsPoint(geometry->frameBoundingRect(), point);
    }

private:
    // Held by reference because the tester is handed out autoreleased and may be asked after the
    // code that queried it has returned.
    Ref<plat::Object> object_;
};

// A card object of the player: hit by its frame, with a plain interactive item.
class PlayPiece : public RenderTestObject {
    QUOR_OBJECT(PlayPiece, RenderTestObject)
public:
    // Each query that gets here makes a fresh helper around this piece and returns it
    // autoreleased, so the caller owns nothing. Protocols other than the two handled here go to
    // the base class.
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override
    {
        if (KXProtocolsEqual(&interface, &KXUserObjectInteractiveHitTesting::protocol()))
            return plat::autoreleased(plat::make<FrameHitTester>(this));
        // The plain item is made here by hand, so pieces that aren't buttons follow the plain
        // rules for passing a press down.
        if (KXProtocolsEqual(&interface, &KXInteractivePlayerItem::protocol()))
            return plat::autoreleased(plat::make<KXInteractiveCanvasItem>(this));
        return RenderTestObject::queryNewQuorInterface(interface);
    }
};

// A push button of the player, hit by its frame, noting the duplicates it hands out and its
// highlights.
class PlayButton : public KXSystemPushButton {
    QUOR_OBJECT(PlayButton, KXSystemPushButton)
public:
    int duplicatesMade = 0;
    // Duplicates handed out and not yet given back. A test that finds this empty after a press
    // knows that each add was matched by a remove.
    std::vector<Ref<plat::Object>> liveDuplicates;
    // Every highlight change in the order it arrived, so a press that leaves the button and
    // returns reads true, false, true, false.
    std::vector<bool> highlights;
    // Runs once, on the first switch to highlighted, and lets a test change the card in the middle
    // of a press.
    std::function<void()> onFirstHighlight;

    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override
    {
        if (KXProtocolsEqual(&interface, &KXUserObjectInteractiveHitTesting::protocol()))
            return plat::autoreleased(plat::make<FrameHitTester>(this));
        return KXSystemPushButton::queryNewQuorInterface(interface);
    }
    // The base class makes the real duplicate; this override only counts it and keeps a reference.
    // The count never goes down, unlike the list, so the two together tell "never made" from "made
    // and given back".
    Ref<plat::Object> addDuplicateQuorSystemView() override
    {
        ++duplicatesMade;
        Ref<plat::Object> duplicate = KXSystemPushButton::addDuplicateQuorSystemView();
        liveDuplicates.push_back(duplicate);
        return duplicate;
    }
    void removeDuplicateQuorSystemView(plat::Object* duplicate) override
    {
        // Matched by identity, so a duplicate that was never recorded leaves the list as it is.
        // The base class is still told in either case.
        std::erase_if(liveDuplicates, [&](const Ref<plat::Object>& d) { return d.get() == duplicate; });
        KXSystemPushButton::removeDuplicateQuorSystemView(duplicate);
    }
    void setQuorHighlightedInInteractiveMode(bool highlighted) override
    {
        // Recorded before the base class acts, so the entry is there even if the highlight sets
        // off further changes.
        highlights.push_back(highlighted);
        KXSystemPushButton::setQuorHighlightedInInteractiveMode(highlighted);
        // The hook runs after the base class has applied the highlight. The exchange empties the
        // member before the call, so a highlight caused by the hook itself can't run it a second
        // time.
        if (highlighted && onFirstHighlight) std::exchange(onFirstHighlight, nullptr)();
    }
};

// The card view's part: a view whose user space is its own, the canvas hit tester of the card.
class PlayContext : public plat::Object, public KXCanvasLayerContext {
    QUOR_OBJECT(PlayContext, plat::Object)
public:
    PlayContext()
        : view_(KXView::create({ 0, 0, 400, 300 }))
        , hitTester_(plat::make<KXCanvasHitTester>(&KXUserObjectInteractiveHitTesting::protocol()))
    {
        // The hit tester and this context refer to each other, and the destructor undoes the link
        // so that a hit tester kept elsewhere isn't left with a context that is gone.
        hitTester_->setCanvasLayerContext(this);
    }
    ~PlayContext() override { hitTester_->setCanvasLayerContext(nullptr); }
    plat::View* renderingView() const override { return view_.get(); }
    KXCanvasHitTester* canvasHitTester() const override { return hitTester_.get(); }
    // No execution manager and no execution context are offered. The tests read what ran from the
    // recording log instead.
    KXActionExecutionManager* actionExecutionManager() const override { return nullptr; }
    plat::Object* actionExecutionContext() const override { return nullptr; }

    KXView* view() const { return view_.get(); }
    KXCanvasHitTester* hitTester() const { return hitTester_.get(); }

private:
    Ref<KXView> view_;
    Ref<KXCanvasHitTester> hitTester_;
};

// Counts the calls of the card setter, whichever setter was used.
class CountingPlayerRoot : public KXPlayerRootCanvasLayer {
    QUOR_OBJECT(CountingPlayerRoot, KXPlayerRootCanvasLayer)
public:
    int setCardCalls = 0;
    void setCard(plat::Object* card) override
    {
        // Counted before forwarding, and through the virtual method, so a call the base class
        // makes from another setter is counted too.
        ++setCardCalls;
        KXPlayerRootCanvasLayer::setCard(card);
    }
};

} // namespace

// The class definitions stand outside the unnamed namespace, which is closed before them and
// opened again after. Adopting the protocol here registers it with the runtime class, in addition
// to the C++ inheritance. The factories let the two piece classes be created from their class
// alone, as the default-object calls in play() ask for a type and not an instance.
QUOR_DEFINE_CLASS(FrameHitTester, "InteractiveTestFrameHitTester",
    [](plat::Class& c) { c.adopt(KXUserObjectInteractiveHitTesting::protocol()); })
QUOR_DEFINE_CLASS(PlayPiece, "InteractiveTestPlayPiece",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new PlayPiece(); }); })
QUOR_DEFINE_CLASS(PlayButton, "InteractiveTestPlayButton",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new PlayButton(); }); })
QUOR_DEFINE_CLASS(
    PlayContext, "InteractiveTestPlayContext", [](plat::Class& c) { c.adopt(KXCanvasLayerContext::protocol()); })
QUOR_DEFINE_CLASS(CountingPlayerRoot, "InteractiveTestCountingPlayerRoot")

namespace {

// Describes one piece for play(). The flags follow the frame in order: { Rect(20, 20, 60, 30),
// true, true } is a button with click actions and no drop-off actions.
struct PieceSetup {
    Rect frame;
    bool button = false;
    bool clickActions = false;
    bool dropOffActions = false; // actions of the default event, run when something is dropped on it
};

class InteractiveItems : public ::testing::Test {
protected:
    // The tests move, resize and remove objects of the document; none of that needs to be undone.
    void SetUp() override { document->undoManager()->disableUndoRegistration(); }
    void TearDown() override
    {
        // The event queue is shared by the whole process, so events a test left behind would be
        // taken by the tracking of the next one. After that the layer is switched off first, while
        // its card and context are still there, and only then are those taken away.
        plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);
        root->setEnabledSublayerIdentifiers(nullptr);
        root->setRepresentedObject(nullptr);
        root->setContext(nullptr);
        context->hitTester()->setRootNode(nullptr);
    }

    // A card of the pieces (bottom first), played in the root's interaction layer.
    void play(std::initializer_list<PieceSetup> setups)
    {
        // The order of the setups is the order of the children and also the index in `pieces`,
        // which sent() and button() rely on. The method appends to `pieces`, so a test that plays
        // more than one card must clear the list first or index 0 still means the old piece.
        KXNode::NodeArray children;
        for (const PieceSetup& setup : setups) {
            Ref<KXConcreteCardObject> piece = setup.button
                ? Ref<KXConcreteCardObject>(KXUserObject::defaultObject<PlayButton>())
                : Ref<KXConcreteCardObject>(KXUserObject::defaultObject<PlayPiece>());
            auto* geometry = plat::query<KXMutableGeometryAttributes>(piece.get());
            // The frame is split into a size and a translation: Rect(20, 20, 60, 30) becomes a 60
            // by 30 object moved by (20, 20), covering x from 20 to 80 and y from 20 to 50.
            geometry->setSize(setup.frame.size);
            geometry->setAffineTransform(plat::transformMakeTranslation(setup.frame.origin.x, setup.frame.origin.y));
            std::vector<Ref<KXAction>> actions;
            // Pairs each flag with its event type, so a piece with both flags gets two separate
            // recording actions.
            for (auto [wanted, event] : { std::pair { setup.clickActions, kKXClickActionEventType },
                     std::pair { setup.dropOffActions, kKXDefaultActionEventType } }) {
                if (wanted) actions.push_back(interactiontest::RecordingAction::make(event));
            }
            // Also called with an empty list, so a piece has exactly the actions its setup asks
            // for.
            piece->actor()->setActions(actions);
            pieces.push_back(piece);
            children.push_back(piece);
        }
        card = KXNode::nodeWithChildren<KXUserObject>(children);
        card->setSupport(document.get());
        // Hit tester, context and card are all in place before the layer is enabled below, because
        // enabling is what makes the interaction layer run with its items.
        context->hitTester()->setRootNode(card.get());
        root->setContext(context.get());
        root->setCard(card.get());
        const KXNamedSublayersCanvasLayer::IdentifierSet enabled { KXInteractivePlayerCanvasLayerIdentifier };
        root->setEnabledSublayerIdentifiers(&enabled);
        // A plain pointer: the root makes this layer once and keeps it, so it stays valid as long
        // as the root does, also while the layer is disabled.
        layer = root->interactiveObjectsLayer();
        // Whatever was logged while the card was set up doesn't count as sent by a press.
        log().clear();
    }
    static interactiontest::RecordingLog& log() { return interactiontest::RecordingLog::shared(); }

    // A mouse event at a point of the view.
    Ref<plat::Event> mouse(plat::EventType type, Point inView, uint64_t modifiers = 0)
    {
        plat::Event::Fields fields;
        fields.type = type;
        // Events carry window coordinates, so the view point is converted first; a null target
        // view stands for the window.
        fields.locationInWindow = context->view()->convertPointToView(inView, nullptr);
        fields.modifierFlags = modifiers;
        fields.clickCount = 1;
        return plat::Event::create(fields);
    }
    // Queues the drags and the release that follow a press (the tracking takes them), then
    // presses at `down`.
    bool press(Point down, std::vector<Point> drags, Point up, uint64_t modifiers = 0)
    {
        // Everything after the press must be queued beforehand, because the mouse-down call
        // doesn't return until the tracking is over. The drags go in first and the release last,
        // as a hand would produce them.
        for (Point p : drags)
            plat::EventQueue::postEvent(mouse(plat::EventType::LeftMouseDragged, p, modifiers).get(), false);
        plat::EventQueue::postEvent(mouse(plat::EventType::LeftMouseUp, up, modifiers).get(), false);
        // The result tells whether the root took the press, not whether an action was sent: a
        // press released outside a button still answers true.
        return root->handleMouseDown(mouse(plat::EventType::LeftMouseDown, down, modifiers).get());
    }

    // The actions the engine ran, as "event piece-index", piece indices bottom first.
    std::vector<std::string> sent()
    {
        // A click action run by the bottom piece reads as the click event type followed by " 0". A
        // node that isn't one of the pieces shows as "?", which makes the comparison fail visibly
        // instead of hiding the entry.
        std::vector<std::string> out;
        for (const auto& entry : log().entries()) {
            auto at = std::find_if(pieces.begin(), pieces.end(),
                [&](const Ref<KXConcreteCardObject>& p) { return p.get() == entry.node.get(); });
            out.push_back(entry.eventType + " " + (at == pieces.end() ? "?" : std::to_string(at - pieces.begin())));
        }
        return out;
    }

    // Declared first so that it is destroyed last: members go in reverse order, and objects
    // autoreleased while the others are torn down still find a pool.
    plat::AutoreleasePool pool;
    interactiontest::RecordingLog::Scope logScope;
    Ref<KXDocument> document = plat::make<KXDocument>();
    Ref<PlayContext> context = plat::make<PlayContext>();
    Ref<KXPlayerRootCanvasLayer> root = plat::make<KXPlayerRootCanvasLayer>();
    Ref<KXUserObject> card;
    std::vector<Ref<KXConcreteCardObject>> pieces;
    // Throws for an index past the end, and answers null for a piece that isn't a button.
    PlayButton* button(size_t index) { return plat::objectCast<PlayButton>(pieces.at(index).get()); }
    // Null until play() has run.
    KXInteractiveObjectsLayer* layer = nullptr;
};

const std::string kInteractiveItemsClick = kKXClickActionEventType;
const std::string kDropOff = kKXDefaultActionEventType;
constexpr uint64_t kOption = 0x80000;

// MARK: - Passing a press down

TEST_F(InteractiveItems, WhoLetsAPressThroughDependsOnActionsMovementAndOptionForPlainObjectsOnly)
{
    play({ { Rect(0, 0, 50, 50) } });
    auto item = plat::objectCast<KXInteractiveCanvasItem>(layer->canvasItemForNode(pieces[0].get()));
    ASSERT_TRUE(item);
    // The rule behind the table: a plain item lets the press through only if its object has no
    // click actions, can't be dragged, resized or rotated, and Option isn't held. A button item
    // looks at click actions and dragging alone, so Option, resizing and rotating make no
    // difference to it.
    const struct {
        const char* name;
        bool button, clickActions, draggable, resizable, rotatable;
        uint64_t modifiers;
        bool passes;
    } cases[] = {
        { "plain, nothing to do", false, false, false, false, false, 0, true },
        { "plain, Option", false, false, false, false, false, kOption, false },
        { "plain, click actions", false, true, false, false, false, 0, false },
        { "plain, draggable", false, false, true, false, false, 0, false },
        { "plain, resizable", false, false, false, true, false, 0, false },
        { "plain, rotatable", false, false, false, false, true, 0, false },
        { "button, nothing to do", true, false, false, false, false, 0, true },
        { "button, Option does not matter", true, false, false, false, false, kOption, true },
        { "button, resizable and rotatable do not matter", true, false, false, true, true, 0, true },
        { "button, click actions", true, true, false, false, false, 0, false },
        { "button, draggable", true, false, true, false, false, 0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KXConcreteCardObject* piece = pieces[0].get();
        std::vector<Ref<KXAction>> actions;
        if (c.clickActions) {
            // An ordinary action is enough here, since only its presence for the click event is
            // asked about and nothing is run.
            actions.push_back(plat::make<KXAction>());
            actions.back()->setEvents(KXActionEventsOfTypes({ kInteractiveItemsClick }));
        }
        // Every property is set again for each row, including the false ones, because all rows
        // share one piece and would otherwise inherit from the row before.
        piece->actor()->setActions(actions);
        piece->setDraggable(c.draggable);
        piece->setResizable(c.resizable);
        piece->setRotatable(c.rotatable);
        // The button item is put around the same plain piece, which shows that the difference lies
        // in the item's class and not in the object it serves.
        Ref<KXInteractiveCanvasItem> tested
            = c.button ? Ref<KXInteractiveCanvasItem>(plat::make<KXInteractiveButtonObject>(piece)) : item;
        EXPECT_EQ(tested->wantsToPassThroughMouseDownEventInInteractiveContext(
                      mouse(plat::EventType::LeftMouseDown, { 10, 10 }, c.modifiers).get(), layer),
            c.passes);
    }
}

TEST_F(InteractiveItems, APressOnAnObjectThatDoesNothingReachesTheObjectBelowButNotWithOption)
{
    // Point (30, 30) lies in both frames. The top piece, covering 20 to 60, has nothing to do, so
    // the bottom one gets the press and is the one whose click is logged.
    play({ { Rect(0, 0, 100, 100), false, true }, { Rect(20, 20, 40, 40) } });
    EXPECT_TRUE(press({ 30, 30 }, {}, { 30, 30 }));
    EXPECT_EQ(sent(), (std::vector<std::string> { kInteractiveItemsClick + " 0" }));

    // With Option the top object keeps the press, and it has nothing to send. (Only a picture
    // would be dragged out; the release is left to the view.)
    log().clear();
    EXPECT_TRUE(press({ 30, 30 }, {}, { 30, 30 }, kOption));
    EXPECT_TRUE(sent().empty());
    // The one event left is the release queued by press(). It has to go before the next press,
    // whose tracking would otherwise end at once on this old release.
    EXPECT_EQ(plat::EventQueue::count(), 1u);
    plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);

    // A release away from every object sends nothing.
    EXPECT_TRUE(press({ 30, 30 }, { { 300, 250 } }, { 300, 250 }));
    // The bottom piece did take the press, hence the true above, but (300, 250) is outside its 100
    // by 100 frame.
    EXPECT_TRUE(sent().empty());
}

// MARK: - Buttons

TEST_F(InteractiveItems, ADisabledOrPlayerHiddenButtonNeitherTracksNorSends)
{
    for (bool hidden : { false, true }) {
        SCOPED_TRACE(hidden ? "hidden in the player" : "disabled");
        // Each round plays a new card, so the old button must leave the list for index 0 to mean
        // the new one.
        pieces.clear();
        play({ { Rect(20, 20, 60, 30), true, true } });
        PlayButton* button = this->button(0);
        if (hidden)
            button->setHiddenInPlayer(true);
        else
            button->setEnabled(false);
        auto item = plat::objectCast<KXInteractiveButtonObject>(layer->canvasItemForNode(button));
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->sendingActionsIsDisabled());
        // The two states differ here: a disabled button declines to track, while a hidden one
        // still answers yes to this question. The checks below show that neither gets as far as a
        // highlight, a duplicate or an action.
        EXPECT_EQ(item->wantsToTrackMouseWithMouseDownEventInInteractiveContext(nullptr, layer), hidden);

        press({ 30, 30 }, {}, { 30, 30 });
        // Asks for the click directly as well, so the refusal to send is tested apart from the
        // mouse handling.
        layer->sendClickActionsForItemIfNeeded(item);
        EXPECT_TRUE(sent().empty());
        EXPECT_EQ(button->duplicatesMade, 0);
        EXPECT_TRUE(button->highlights.empty());
    }
}

TEST_F(InteractiveItems, AButtonClicksOnlyWhenReleasedInsideAndGivesBackItsDuplicate)
{
    // The button covers x 20 to 80 and y 20 to 50. In the last case the press lights it, (200,
    // 200) turns it off, (210, 200) changes nothing because it is off already, (50, 35) lights it
    // again and the release turns it off: true, false, true, false.
    const struct {
        const char* name;
        std::vector<Point> drags;
        Point up;
        std::vector<bool> highlights;
        bool clicked;
    } cases[] = {
        { "press and release inside", { { 40, 30 } }, { 45, 30 }, { true, false }, true },
        { "leave, release outside", { { 200, 200 } }, { 200, 200 }, { true, false }, false },
        { "leave, wander outside, come back, release inside", { { 200, 200 }, { 210, 200 }, { 50, 35 } }, { 50, 35 },
            { true, false, true, false }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pieces.clear();
        play({ { Rect(20, 20, 60, 30), true, true } });
        EXPECT_TRUE(press({ 30, 30 }, c.drags, c.up));
        EXPECT_EQ(sent(),
            c.clicked ? std::vector<std::string> { kInteractiveItemsClick + " 0" } : std::vector<std::string> {});
        EXPECT_EQ(button(0)->highlights, c.highlights);
        // One duplicate serves the whole press, however often the mouse leaves and returns.
        EXPECT_EQ(button(0)->duplicatesMade, 1);
        EXPECT_TRUE(button(0)->liveDuplicates.empty());
        // The tracking took all the drags and the release, so nothing is left to disturb a later
        // press.
        EXPECT_EQ(plat::EventQueue::count(), 0u);
    }
}

TEST_F(InteractiveItems, KeysTypedWhileAButtonIsPressedStayQueuedAndWhileAnObjectIsDraggedAreTaken)
{
    // The system button tracks the press itself and leaves other events queued; the tracking
    // loop of a dragged object drops a key met between drags (the move tracker handles none).
    for (bool button : { true, false }) {
        SCOPED_TRACE(button ? "button" : "draggable object");
        pieces.clear();
        play({ { Rect(20, 20, 60, 30), button, true } });
        if (!button) pieces[0]->setDraggable(true);
        plat::Event::Fields key;
        key.type = plat::EventType::KeyDown;
        key.characters = "a";
        // With the events added by press(), the queue holds a drag to (35, 30), the key, a drag to
        // (40, 30) and the release. The key thus sits between two drags and is met while the
        // tracking is under way.
        plat::EventQueue::postEvent(mouse(plat::EventType::LeftMouseDragged, { 35, 30 }).get(), false);
        plat::EventQueue::postEvent(plat::Event::create(key).get(), false);
        EXPECT_TRUE(press({ 30, 30 }, { { 40, 30 } }, { 40, 30 }));
        ASSERT_EQ(plat::EventQueue::count(), button ? 1u : 0u);
        if (!button) continue;
        // Takes the remaining event off the queue, both to see that it is the key and to leave the
        // queue empty for the second round.
        Ref<plat::Event> left = plat::EventQueue::nextEventMatchingMask(
            plat::EventMask::Any, plat::Date {}, plat::EventTrackingRunLoopMode, true);
        ASSERT_TRUE(left);
        EXPECT_EQ(left->type(), plat::EventType::KeyDown);
    }
}

TEST_F(InteractiveItems, ADraggableButtonSendsItsClickAndDropOffActionsOnlyWhenMoved)
{
    // The button (on top) over empty card, and a drop-off object to the right.
    play({ { Rect(200, 20, 60, 60), false, false, true }, { Rect(20, 20, 40, 30), true, true } });
    // Piece 0 covers x 200 to 260 and y 20 to 80 and carries only actions of the default event,
    // the ones a drop on it runs.
    pieces[0]->setDropOffOnly(true);
    pieces[1]->setDraggable(true);

    // Without movement the press counts as an ordinary click: the highlight goes on and off and
    // nothing is dropped.
    EXPECT_TRUE(press({ 30, 30 }, {}, { 30, 30 }));
    EXPECT_EQ(sent(), (std::vector<std::string> { kInteractiveItemsClick + " 1" }));
    EXPECT_EQ(button(1)->highlights, (std::vector<bool> { true, false }));

    // Dragged by (200, 15): its centre (40, 35) comes to (240, 50), over the drop-off object.
    log().clear();
    EXPECT_TRUE(press({ 30, 30 }, { { 130, 40 } }, { 230, 45 }));
    // The order matters: the button's own click comes first, then the actions of the object it was
    // dropped on.
    EXPECT_EQ(sent(), (std::vector<std::string> { kInteractiveItemsClick + " 1", kDropOff + " 0" }));
    auto* geometry = plat::query<KXGeometryAttributes>(pieces[1].get());
    // The total movement counts from the press to the release, (230, 45) minus (30, 30), so the
    // origin goes from (20, 20) to (220, 35) and the size stays. The drag to (130, 40) on the way
    // doesn't add to it.
    EXPECT_EQ(geometry->frameBoundingRect(), Rect(220, 35, 40, 30));
    EXPECT_TRUE(button(1)->liveDuplicates.empty());
}

TEST_F(InteractiveItems, AnObjectRemovedWhileItIsPressedEndsThePressSafely)
{
    // A button that leaves its card as it lights up, and a draggable object removed by a timer
    // while the mouse is held (the release comes after).
    play({ { Rect(200, 20, 60, 60), false, true }, { Rect(20, 20, 40, 30), true, true } });
    // The plain pointer stays good after the button leaves the card, because `pieces` still holds
    // a reference.
    PlayButton* button = this->button(1);
    button->onFirstHighlight = [&] { card->removeChild(button); };
    // The button is already off the card when the drags arrive. They go out and come back in, so
    // the tracking must cope with both changes for an object that has no card any more. Only the
    // clean-up is checked, not what was sent.
    EXPECT_TRUE(press({ 30, 30 }, { { 200, 200 }, { 35, 30 } }, { 35, 30 }));
    EXPECT_TRUE(button->liveDuplicates.empty());
    EXPECT_EQ(layer->canvasItemForNodeIfExists(button), nullptr);

    KXConcreteCardObject* dragged = pieces[0].get();
    dragged->setDraggable(true);
    plat::EventQueue::postEvent(mouse(plat::EventType::LeftMouseDragged, { 220, 40 }).get(), false);
    // The release is posted from within the callback, after the removal. Queued beforehand it
    // could end the drag before the object was gone.
    auto timer = plat::Timer::make(plat::Date::now(), 0, [&](plat::Timer*) {
        card->removeChild(dragged);
        plat::EventQueue::postEvent(mouse(plat::EventType::LeftMouseUp, { 230, 50 }).get(), false);
    });
    // Added for the event-tracking mode only, so it can fire just while a tracking loop runs the
    // run loop, that is, in the middle of the press below.
    plat::RunLoop::current()->addTimer(timer.get(), plat::EventTrackingRunLoopMode);
    EXPECT_TRUE(root->handleMouseDown(mouse(plat::EventType::LeftMouseDown, { 210, 30 }).get()));
    // The callback captures this test's locals by reference, so the timer must not fire again once
    // they are gone.
    timer->invalidate();
    EXPECT_EQ(card->quorCount(), 0u);
    // Only the card itself is still represented.
    EXPECT_EQ(layer->canvasItemForNodeIfExists(dragged), nullptr);
    EXPECT_EQ(layer->numberOfCanvasItems(), 1u);
}

TEST(InteractivePlayerItem, ACardObjectAnswersANewPlainItemServingIt)
{
    // This test has no fixture, so it needs a pool of its own for the autoreleased answers.
    plat::AutoreleasePool pool;
    auto object = renderTestObject({ 40, 30 });
    plat::Object* first = object->queryQuorInterface(KXInteractivePlayerItem::protocol());
    auto* item = plat::objectCast<KXInteractiveCanvasItem>(first);
    ASSERT_TRUE(item);
    // The cast would also accept a subclass such as the button item; the class name shows that it
    // is the plain one.
    EXPECT_EQ(item->className(), "KXInteractiveCanvasItem");
    EXPECT_EQ(item->node(), object.get());
    // The item answers its object's interfaces.
    EXPECT_EQ(plat::query<KXCardObjectAttributes>(item), plat::query<KXCardObjectAttributes>(object.get()));
    // A second query gives a different object: the answer isn't cached, so state kept in one item
    // isn't seen through another.
    EXPECT_NE(object->queryQuorInterface(KXInteractivePlayerItem::protocol()), first);
}

// MARK: - The player's root

TEST(PlayerRootCanvasLayer, MakesItsInteractiveLayerOnRequestOutsideTheTreeAndKeepsIt)
{
    auto root = plat::make<KXPlayerRootCanvasLayer>();
    EXPECT_EQ(root->numberOfSublayers(), 0u);
    EXPECT_TRUE(root->enabledSublayerIdentifiers().empty());

    // Asking for the inner layer first also brings its enclosing player layer into being. Neither
    // is added to the root's sublayers by that, as the checks below show.
    KXInteractiveObjectsLayer* objects = root->interactiveObjectsLayer();
    KXInteractivePlayerCanvasLayer* interactive = root->interactivePlayerCanvasLayer();
    ASSERT_TRUE(objects);
    ASSERT_TRUE(interactive);
    EXPECT_EQ(root->numberOfSublayers(), 0u);
    EXPECT_EQ(interactive->parentLayer(), nullptr);
    // Inside its own layer the interaction layer is enabled from the start.
    EXPECT_EQ(interactive->numberOfSublayers(), 1u);
    EXPECT_EQ(interactive->sublayerAtIndex(0), objects);
    EXPECT_EQ(interactive->enabledSublayerForIdentifier(KXInteractiveObjectsLayerIdentifier), objects);

    const KXNamedSublayersCanvasLayer::IdentifierSet enabled { KXInteractivePlayerCanvasLayerIdentifier };
    // Two rounds, because the second would catch a root that builds a new layer each time it is
    // enabled. Enabling only attaches the existing layer and disabling detaches it; the same two
    // objects are found afterwards.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        root->setEnabledSublayerIdentifiers(&enabled);
        ASSERT_EQ(root->numberOfSublayers(), 1u);
        EXPECT_EQ(root->sublayerAtIndex(0), interactive);
        root->setEnabledSublayerIdentifiers(nullptr);
        EXPECT_EQ(root->numberOfSublayers(), 0u);
        EXPECT_EQ(root->interactivePlayerCanvasLayer(), interactive);
        EXPECT_EQ(root->interactiveObjectsLayer(), objects);
    }
}

TEST(PlayerRootCanvasLayer, BothCardSettersDoTheSameOnceThroughSetCard)
{
    auto root = plat::make<CountingPlayerRoot>();
    auto first = KXNode::node();
    auto second = KXNode::node();
    // Called through the mixin's type, as code that knows only that interface would do it. The
    // call must still end in the overridden setCard.
    KXCanvasRootLayerMixin* asRoot = root.get();
    asRoot->setRepresentedObject(first.get());
    EXPECT_EQ(root->setCardCalls, 1);
    EXPECT_EQ(root->card(), first.get());
    root->setCard(second.get());
    // One more call and no second one on the way, so neither setter goes round through the other.
    // Each value is read back by the getter of the other name.
    EXPECT_EQ(root->setCardCalls, 2);
    EXPECT_EQ(root->representedObject(), second.get());
    root->setRepresentedObject(nullptr);
    EXPECT_EQ(root->card(), nullptr);
}

TEST_F(InteractiveItems, TheInteractionLayerRunsWithItsItemsOnlyWhileEnabled)
{
    play({ { Rect(0, 0, 50, 50), false, true }, { Rect(60, 0, 50, 50) } });
    EXPECT_TRUE(layer->isRunning());
    EXPECT_EQ(layer->representedObject(), card.get());
    EXPECT_EQ(layer->registeredCanvasItems().size(), 2u);
    EXPECT_TRUE(press({ 10, 10 }, {}, { 10, 10 }));

    root->setEnabledSublayerIdentifiers(nullptr);
    // Disabling stops the layer and lets go of the card and the registered items, though the root
    // keeps the layer object itself, which is why `layer` can still be asked.
    EXPECT_FALSE(layer->isRunning());
    EXPECT_EQ(layer->representedObject(), nullptr);
    EXPECT_TRUE(layer->registeredCanvasItems().empty());
    // Nobody takes this press, so its release stays queued until TearDown discards it. The log
    // below still holds only the click made while the layer was enabled.
    EXPECT_FALSE(press({ 10, 10 }, {}, { 10, 10 }));
    EXPECT_EQ(sent(), (std::vector<std::string> { kInteractiveItemsClick + " 0" }));
}

} // namespace
