// The player's interaction layer on a card of real objects, without a window: which object a
// press reaches, Control-click links, the release check, drop-off, mouse-over, presses that go
// wrong, keys and gestures. Actions are recording actions that the document's action engine runs.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXAutomaticTimerActionsExecutionManager.h"
#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/canvas/KXPlayerRootCanvasLayer.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/effects/KXEffectObject.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/player/KXPlayerView.h"
#include "deckcore/render/KXView.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BezierPath.h"
#include "platform/ui/EventQueue.h"
#include "tests/support/InteractionFixture.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using interactiontest::InteractionFixture;
using interactiontest::ObjectFlags;
using plat::Point;
using plat::Rect;

namespace {

// Held as std::string so that kClick + " A" builds the same line that ran() makes from a log
// entry. In these tests kClick stands with actions a press or key runs, kDefault with those a
// drop-off or a mouse-over runs.
const std::string kClick = kKXClickActionEventType;
const std::string kDefault = kKXDefaultActionEventType;
constexpr uint64_t kControl = 0x40000;
// NaN compares unequal even to itself, so tests that feed it in check the outcome with
// std::isfinite or against an earlier frame, not against the value put in.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A player view whose slideshow the test sets, counting the stops.
class SlideshowTestPlayerView : public KXPlayerView {
    QUOR_OBJECT(SlideshowTestPlayerView, KXPlayerView)
public:
    // True from the start, so a press finds a slideshow running without further setup.
    // stopSlideshow() turns it off, and isSlideshow() then answers false for the rest of that
    // press.
    bool slideshow = true;
    bool byAction = false;
    bool useClickOnExitCard = false;
    int stops = 0;
    bool isSlideshow() const override { return slideshow; }
    bool slideshowExecutedByAction() const override { return byAction; }
    plat::Value slideshowAttributes() const override
    {
        // Built anew from the field on every call, so a test may set useClickOnExitCard after
        // creating the view and the next reader sees it.
        return plat::Value(plat::Dictionary { { "useClickOnExitCard", plat::Value(useClickOnExitCard) } });
    }
    void stopSlideshow() override
    {
        // Counted as well as switched off: a second stop in the same press would leave the flag as
        // it is but would show in the number.
        ++stops;
        slideshow = false;
    }
};

// The run context of a document shown in a player card view.
class PlayerViewTestContext : public KXActionExecutionContext {
    QUOR_OBJECT(PlayerViewTestContext, KXActionExecutionContext)
public:
    KXCardView* cardView() const override { return view.get(); }
    // Owns the card view that cardView() hands out as a plain pointer. It is null until the test
    // assigns it, which has to happen before a press that should find its way from context to card
    // view to player view.
    plat::Ref<KXPlayerCardView> view;
};

// A card object with a button's data: what Return looks for, until the button objects come.
class ButtonTestObject : public KXConcreteCardObject {
    QUOR_OBJECT(ButtonTestObject, KXConcreteCardObject)
public:
    ButtonTestObject() = default;
    // makePushButton() depends on this: it casts nodeData() to KXButtonObjectData and uses the
    // result directly, so the object has to be created with that data class.
    const plat::Class& nodeDataClass() const override { return KXButtonObjectData::classObject(); }
    // A system push button; the default one when asked.
    void makePushButton(bool isDefault)
    {
        auto* data = plat::objectCast<KXButtonObjectData>(nodeData());
        // The style comes before the background is fetched, because the next statement takes
        // background() to be a KXButtonObjectSystemBackground and sets the button type on it.
        data->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
        plat::objectCast<KXButtonObjectSystemBackground>(data->background())
            ->setSystemButtonType(isDefault ? "KXDefaultSystemButtonType" : "KXRegularSystemButtonType");
    }

protected:
    // Protected, so a test can neither put the object on the stack nor delete it. It is held in a
    // plat::Ref and goes away when its last reference does.
    ~ButtonTestObject() override = default;
};

// A rendering view that shows shape-button borders as the player card view does, noting each
// request, and the context that offers it.
class BorderNotingView : public KXView, public KXInteractiveCanvasLayerContext {
    // Two roles in one object: the plat view that the canvas context names as its rendering view,
    // and the interactive context that takes the border requests.
    QUOR_OBJECT(BorderNotingView, KXView)
public:
    BorderNotingView() = default;
    // One entry per request, in order and including repeats, so a test can compare the whole
    // sequence and not just the final state.
    std::vector<bool> borders;
    void updateShapeButtonsShowBorder(bool show) override { borders.push_back(show); }
    bool isTextObjectSelected() override { return false; }

protected:
    ~BorderNotingView() override = default;
};

// Offers a rendering view and answers null for everything else, which is enough for modifier
// changes. The test that uses it puts it on the root layer for those events and takes it off again
// afterwards.
class BorderNotingContext : public plat::Object, public KXCanvasLayerContext {
    QUOR_OBJECT(BorderNotingContext, plat::Object)
public:
    BorderNotingContext() = default;
    // Created together with the context and owned by it, so the pointer from renderingView() stays
    // valid as long as the context lives.
    plat::Ref<BorderNotingView> view = plat::make<BorderNotingView>();
    plat::View* renderingView() const override { return view.get(); }
    KXCanvasHitTester* canvasHitTester() const override { return nullptr; }
    KXActionExecutionManager* actionExecutionManager() const override { return nullptr; }
    plat::Object* actionExecutionContext() const override { return nullptr; }

protected:
    ~BorderNotingContext() override = default;
};

// GoogleTest constructs this class anew for each test, so the card, the log and the layer in f
// start fresh. Tests that loop over a table of cases and need a clean card per row make their own
// InteractionFixture g inside the loop and build the list of runs from g's log, since ran() reads
// f.
class InteractionLayer : public ::testing::Test {
protected:
    // What ran, as "event name" in order (names given with the actions).
    std::vector<std::string> ran() const
    {
        std::vector<std::string> out;
        // The log is read, not emptied: results add up over several presses until a test calls
        // f.log().clear().
        for (const auto& run : f.log().entries()) out.push_back(run.eventType + " " + run.name);
        return out;
    }
    // The bounding rectangle of the object as placed on the card, so it follows moves, scaling and
    // rotation. The object has to offer KXGeometryAttributes, as the query's result is used at
    // once.
    static plat::Rect frameOf(plat::Object* object)
    {
        return plat::query<KXGeometryAttributes>(object)->frameBoundingRect();
    }

    // Used for the tests with one scene. Locals of a test body are destroyed before this member,
    // so anything local that was handed to f has to be detached before the test ends.
    InteractionFixture f;
};

} // namespace

// C++ inheritance alone does not tell the runtime class about a protocol, so the two border
// classes also adopt theirs here. The button class gets a factory, which lets the runtime create
// one from its class object.
QUOR_DEFINE_CLASS(BorderNotingView, "InteractionTestBorderNotingView",
    [](plat::Class& c) { c.adopt(KXInteractiveCanvasLayerContext::protocol()); })
QUOR_DEFINE_CLASS(BorderNotingContext, "InteractionTestBorderNotingContext",
    [](plat::Class& c) { c.adopt(KXCanvasLayerContext::protocol()); })
QUOR_DEFINE_CLASS(SlideshowTestPlayerView, "InteractionTestSlideshowPlayerView")
QUOR_DEFINE_CLASS(PlayerViewTestContext, "InteractionTestPlayerViewContext")
QUOR_DEFINE_CLASS(ButtonTestObject, "InteractionTestButtonObject",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new ButtonTestObject(); }); })

// MARK: - Presses

TEST_F(InteractionLayer, APressReachesTheFirstObjectBelowThatTakesIt)
{
    // A clickable object A under each of the tops, all at the same place.
    const struct {
        const char* name;
        ObjectFlags top;
        // Separate from the flags, so that the no-click and drop-off-only rows have a top with
        // click actions. If those do not run, it is the flag that stopped them and not a lack of
        // actions.
        bool topHasClickActions;
        std::vector<std::string> expected;
    } cases[] = {
        { "top with click actions", {}, true, { kClick + " top" } },
        { "top doing nothing passes the press", {}, false, { kClick + " A" } },
        { "no-click top that cannot move", { .noClick = true }, true, { kClick + " A" } },
        { "drop-off-only top that cannot move", { .dropOffOnly = true }, true, { kClick + " A" } },
        { "no-click top that can be dragged keeps the press, runs nothing", { .draggable = true, .noClick = true },
            true, {} },
        { "top hidden in the player is never hit", { .hiddenInPlayer = true }, true, { kClick + " A" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InteractionFixture g;
        // Added first and therefore lowest; a later shape lies above it. A covers x 100 to 300 and
        // y 100 to 200, the top x 150 to 250 and y 120 to 170, so the press at (160, 130) is
        // inside both.
        auto* a = g.addShape({ 100, 100, 200, 100 });
        g.addActions(a, kClick, "A");
        auto* top = g.addShape({ 150, 120, 100, 50 }, c.top);
        if (c.topHasClickActions) g.addActions(top, kClick, "top");
        // True in every row, also in the draggable one that runs nothing: the answer says that the
        // press was taken, and the log says what came of it.
        EXPECT_TRUE(g.press({ 160, 130 }, {}, { 160, 130 }));
        std::vector<std::string> got;
        for (const auto& run : g.log().entries()) got.push_back(run.eventType + " " + run.name);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(InteractionLayer, APressOnBareCardAreaRunsTheCardsClickActionsElseTheStacks)
{
    const struct {
        const char* name;
        bool card, stack;
        // The expected answer for the bare point alone. The point on the shape is expected to be
        // handled in every row, see the comparison in the loop.
        bool handled;
        std::vector<std::string> expected;
    } cases[] = {
        { "card and stack: the card's", true, true, true, { kClick + " card" } },
        { "only the stack", false, true, true, { kClick + " stack" } },
        { "neither: not handled", false, false, false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InteractionFixture g;
        if (c.card) g.addActions(g.card(), kClick, "card");
        if (c.stack) g.addActions(g.stack(), kClick, "stack");
        // An object that does nothing lets the press through to the card as well; that press is
        // handled even when nothing below has click actions (the stack's item tracks it).
        g.addShape({ 100, 100, 100, 100 });
        // The shape covers 100 to 200 on both axes, so (500, 400) is bare card and (150, 150) lies
        // on the shape that does nothing.
        for (Point at : { Point(500, 400), Point(150, 150) }) {
            // Both points share one fixture, so the first press's entries have to go before the
            // second is judged.
            g.log().clear();
            // In the "neither" row this expects false at (500, 400) and, since at.x is 150, true
            // at (150, 150). In the other rows c.handled is already true.
            EXPECT_EQ(g.press(at, {}, at), c.handled || at.x == 150);
            std::vector<std::string> got;
            for (const auto& run : g.log().entries()) got.push_back(run.eventType + " " + run.name);
            EXPECT_EQ(got, c.expected);
            // A press that is not handled leaves its release in the queue. Without this the next
            // press would find that old event in front of its own.
            plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);
        }
    }
}

TEST_F(InteractionLayer, APressIsPassedDownWhereItWasPressedNotWhereTheMouseWentSince)
{
    // The press lands on the do-nothing top over A; before the layer handles it the mouse has
    // moved on over B, where it is released.
    auto* a = f.addShape({ 100, 100, 100, 100 });
    f.addActions(a, kClick, "A");
    auto* b = f.addShape({ 400, 100, 100, 100 });
    f.addActions(b, kClick, "B");
    // Added last, so it lies over A with the same square and is what the press hits first. It has
    // no actions and passes the press down.
    f.addShape({ 100, 100, 100, 100 });
    // The arguments are the press point, the drag points and the release point. Looking for the
    // next object at the mouse's later place, (450, 150), would find B, which covers x 400 to 500;
    // staying with (150, 150) finds A.
    EXPECT_TRUE(f.press({ 150, 150 }, { { 450, 150 } }, { 450, 150 }));
    EXPECT_EQ(ran(), (std::vector<std::string> { kClick + " A" }));
    // The layer, as requestor, heard that A's actions ended.
    EXPECT_EQ(f.layer()->finishReportCountForObject(a), 1u);
    EXPECT_EQ(f.layer()->finishReportCountForObject(b), 0u);
}

TEST_F(InteractionLayer, APressInASlideshowStartedByAnActionStopsItAndClicksOnlyWithTheExitCardClick)
{
    const struct {
        // byAction decides whether the press stops the slideshow, and useClickOnExitCard matters
        // only once it does: it decides whether the same press goes on to click A.
        const char* name;
        bool byAction, useClickOnExitCard;
        int stops;
        std::vector<std::string> expected;
    } cases[] = {
        { "a slideshow of the player's own: not stopped here", false, false, 0, { kClick + " A" } },
        { "started by an action: stopped, nothing else", true, false, 1, {} },
        { "started by an action, click on the exit card: stopped, then the click", true, true, 1, { kClick + " A" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InteractionFixture g;
        auto* a = g.addShape({ 100, 100, 100, 100 });
        g.addActions(a, kClick, "A");
        auto player = plat::make<SlideshowTestPlayerView>();
        player->byAction = c.byAction;
        player->useClickOnExitCard = c.useClickOnExitCard;
        auto context = plat::make<PlayerViewTestContext>();
        // The context replaces the fixture's own, so it needs the same document, whose action
        // engine runs the recording actions.
        context->setDocument(g.document());
        context->view = KXPlayerCardView::create(Rect(0, 0, 100, 100));
        // This completes the path from g's action context through the card view to the player
        // view, where the slideshow's state is read. It has to be in place before the press.
        context->view->setPlayerView(player.get());
        g.setActionContext(context.get());
        EXPECT_TRUE(g.press({ 150, 150 }, {}, { 150, 150 }));
        EXPECT_EQ(player->stops, c.stops);
        std::vector<std::string> got;
        for (const auto& run : g.log().entries()) got.push_back(run.eventType + " " + run.name);
        EXPECT_EQ(got, c.expected);
        // g is declared before player and context and so outlives them. Both links are cut here,
        // while everything they point to still exists.
        context->view->setPlayerView(nullptr);
        g.setActionContext(nullptr);
    }
}

TEST_F(InteractionLayer, AReleaseOutsideTheViewOrOverNothingRunsNeitherClickNorDropOff)
{
    // The target has drop-off actions and the dragged object has click actions, so an empty log at
    // the end rules out both kinds.
    auto* target = f.addShape({ 300, 100, 100, 100 }, { .dropOffOnly = true });
    f.addActions(target, kDefault, "target");
    auto* dragged = f.addShape({ 100, 100, 50, 50 }, { .draggable = true });
    f.addActions(dragged, kClick, "dragged");
    // Dragged out of the view to the right and released there.
    EXPECT_TRUE(f.press({ 120, 120 }, { { 400, 120 }, { 700, 120 } }, { 700, 120 }));
    EXPECT_TRUE(ran().empty());
}

TEST_F(InteractionLayer, ControlClickOpensTheWebAndMailLinksOfTheCommentsInsteadOfClicking)
{
    // A has click actions of its own, which makes the empty log below mean that Control-click
    // replaced the click, not that there was nothing to run.
    auto* a = f.addShape({ 100, 100, 100, 100 });
    f.addActions(a, kClick, "A");
    // Four addresses, separated by a space or a line break. The https and http ones are opened in
    // the order they appear; the file and x-help ones are passed over.
    f.setComments(a, "See https://example.org/one and\nhttp://example.org/two file:///bin/sh x-help://run");
    // A recording running when the press comes is stopped and marked to be ignored; the mark
    // never outlives the press.
    f.actionContext()->setIsRecording(true);
    EXPECT_TRUE(f.press({ 150, 150 }, {}, { 150, 150 }, kControl));
    EXPECT_EQ(f.openedURLs(), (std::vector<std::string> { "https://example.org/one", "http://example.org/two" }));
    EXPECT_TRUE(ran().empty());
    EXPECT_FALSE(f.actionContext()->shouldIgnoreRecording());
    // The press took nothing from the queue: the release is left for the view.
    plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);

    // Comments with nothing that may be opened: not handled, and still no click.
    f.setComments(a, "file:///etc/passwd and ftp://example.org/file");
    EXPECT_FALSE(f.press({ 150, 150 }, {}, { 150, 150 }, kControl));
    // The list of opened addresses is never cleared in this test, so 2 here means that nothing was
    // added to the two from the first press.
    EXPECT_EQ(f.openedURLs().size(), 2u);
    plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);

    // On bare card area the card's comments count only when the card has click actions.
    f.setComments(f.card(), "https://example.org/card");
    // Refused for want of click actions on the card. The same press at the same point is handled a
    // few lines on, when the only change is that the card has been given one.
    EXPECT_FALSE(f.press({ 500, 400 }, {}, { 500, 400 }, kControl));
    EXPECT_EQ(f.openedURLs().size(), 2u);
    plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);
    f.addActions(f.card(), kClick, "card");
    EXPECT_TRUE(f.press({ 500, 400 }, {}, { 500, 400 }, kControl));
    EXPECT_EQ(f.openedURLs().back(), "https://example.org/card");
    EXPECT_TRUE(ran().empty());
    EXPECT_TRUE(ran().empty());
}

// MARK: - Drop-off

TEST_F(InteractionLayer, ADroppedObjectRunsTheDropOffActionsOfTheDropOffObjectUnderItsCentre)
{
    // From the bottom: a drop-off-only U, an effect object E to the right, the dragged D.
    auto* u = f.addShape({ 300, 100, 100, 100 }, { .dropOffOnly = true });
    f.addActions(u, kDefault, "U");
    auto effect = KXUserObject::defaultObject<KXEffectObject>();
    plat::query<KXMutableGeometryAttributes>(effect.get())->setSize({ 100, 100 });
    // An effect object does not come from addShape, so size and place are set by hand. The
    // translation puts it at x 500 to 600, y 100 to 200, beside U and clear of it.
    plat::query<KXMutableGeometryAttributes>(effect.get())
        ->setAffineTransform(plat::transformMakeTranslation(500, 100));
    f.card()->addChild(effect.get());
    f.setFlags(effect.get(), { .dropOffOnly = true });
    f.addActions(effect.get(), kDefault, "E");
    // Added last so that it lies on top. At the drop the search therefore has to look past the
    // dragged object itself to find what is under its centre.
    auto* d = f.addShape({ 100, 100, 50, 50 }, { .draggable = true });
    f.addActions(d, kClick, "D");

    // Centre (125, 125) → (325, 125), inside U: D's click, then U's drop-off.
    EXPECT_TRUE(f.press({ 110, 110 }, { { 210, 110 } }, { 310, 110 }));
    EXPECT_EQ(frameOf(d).origin, Point(300, 100));
    EXPECT_EQ(ran(), (std::vector<std::string> { kClick + " D", kDefault + " U" }));

    // Onto the effect object: it receives nothing.
    f.log().clear();
    // D now lies at (300, 100) with size 50, so the press at (310, 110) hits it. Moving by 200
    // brings its centre to (525, 125), inside E, which has drop-off actions and the drop-off-only
    // flag and still gets nothing.
    EXPECT_TRUE(f.press({ 310, 110 }, { { 510, 110 } }, { 510, 110 }));
    EXPECT_EQ(frameOf(d).origin, Point(500, 100));
    EXPECT_EQ(ran(), (std::vector<std::string> { kClick + " D" }));

    // Pressed without moving: no drop-off.
    f.log().clear();
    EXPECT_TRUE(f.press({ 510, 110 }, {}, { 510, 110 }));
    EXPECT_EQ(ran(), (std::vector<std::string> { kClick + " D" }));
}

TEST_F(InteractionLayer, ADesignatedDropOffTargetTakesTheDropUnlessAnObjectAboveItLiesUnderTheCentre)
{
    // Attaches an empty snap-options unit to the node and returns it, so the caller can fill in
    // the target afterwards.
    auto attachOptions = [](KXNode* node) {
        auto unit = plat::make<KXMutableSnapOptionsNodeUnit>();
        node->injectUnitForRole(unit.get(), KXSnapOptionsUnitRole);
        return unit;
    };
    const struct {
        const char* name;
        bool above; // a drop-off-only object over the drop point, above the target
        bool targetHidden;
        // A number and not a UID, because the nodes whose UIDs are needed do not exist until the
        // row's fixture has been built.
        int targetNames; // 0 the target, 1 nothing, 2 the dragged object itself
        std::vector<std::string> expected;
    } cases[] = {
        { "the target, though the point lies outside its oval over U", false, false, 0, { kDefault + " T" } },
        { "an object above the target takes it", true, false, 0, { kDefault + " O" } },
        { "a target hidden in the player is none", false, true, 0, { kDefault + " U" } },
        { "a target naming nothing: the object under the point", false, false, 1, { kDefault + " U" } },
        { "a target naming the dragged object: the object under the point", false, false, 2, { kDefault + " U" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InteractionFixture g;
        // From the bottom: U, the oval target T over the same square, O when asked, the dragged D.
        auto* u = g.addShape({ 300, 100, 100, 100 }, { .dropOffOnly = true });
        g.addActions(u, kDefault, "U");
        // The oval has its centre at (350, 150) and a radius of 50. The drop point (310, 110) is
        // 40 away on each axis, a distance of about 56.6, so it lies in T's square but outside its
        // outline, while U's full square contains it.
        plat::Ref<KXVectorGraphicsObject> t = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
            plat::BezierPath::bezierPathWithOvalInRect({ 0, 0, 100, 100 }).get(), { 300, 100 });
        auto fill = plat::make<KXColor>();
        fill->setSolid(true);
        t->setBackgroundGraphics(fill.get());
        g.card()->addChild(t.get());
        g.setFlags(t.get(), { .dropOffOnly = true, .hiddenInPlayer = c.targetHidden });
        g.addActions(t.get(), kDefault, "T");
        // T's own unit is left as created. Snapping is switched on in the target's unit, as the
        // next test does, so here a drop away from T's centre can count.
        attachOptions(t.get());
        if (c.above) {
            // Covers x 300 to 340 and y 100 to 140, which includes the drop point. It is added
            // after T and before D, so it lies between them.
            auto* o = g.addShape({ 300, 100, 40, 40 }, { .dropOffOnly = true });
            g.addActions(o, kDefault, "O");
        }
        auto* d = g.addShape({ 100, 100, 20, 20 }, { .draggable = true });
        plat::Ref<KXMutableSnapOptionsNodeUnit> options = attachOptions(d);
        // The target is named by UID, not by pointer. A freshly made UID belongs to no node on the
        // card, which gives the row whose target cannot be found.
        options->setDropOffTargetUID(c.targetNames == 0 ? t->UID()
                : c.targetNames == 1                    ? KXUID::UID().get()
                                                        : d->UID());
        // D's centre (110, 110) goes to (310, 110): in T's square, outside its oval.
        EXPECT_TRUE(g.press({ 105, 105 }, { { 305, 105 } }, { 305, 105 }));
        // Confirms that the drag moved D by exactly 200, so the drop point worked out above is the
        // one that was tested.
        EXPECT_EQ(frameOf(d).origin, Point(300, 100));
        std::vector<std::string> got;
        for (const auto& run : g.log().entries()) got.push_back(run.eventType + " " + run.name);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(InteractionLayer, WithSnappingOnlyADropOnTheTargetsCentreCounts)
{
    auto* t = f.addShape({ 300, 100, 100, 100 }, { .dropOffOnly = true });
    auto targetOptions = plat::make<KXMutableSnapOptionsNodeUnit>();
    t->injectUnitForRole(targetOptions.get(), KXSnapOptionsUnitRole);
    // The two halves sit on different nodes: the target says that drops on it snap, while the
    // dragged object says which target is its own.
    targetOptions->setIsDropOffSnappingEnabled(true);
    auto* d = f.addShape({ 100, 100, 20, 20 }, { .draggable = true });
    auto options = plat::make<KXMutableSnapOptionsNodeUnit>();
    d->injectUnitForRole(options.get(), KXSnapOptionsUnitRole);
    options->setDropOffTargetUID(t->UID());
    KXInteractiveObjectsLayer* layer = f.play();
    // The hit test takes and returns the layer's canvas items, not nodes. Calling it directly lets
    // the points be exact to fractions that a drag would make hard to follow.
    plat::Object* dragged = layer->canvasItemForNode(d);
    plat::Object* target = layer->canvasItemForNode(t);
    // The centre is (350, 150); the tolerance is 0.0005 of the larger value.
    const struct {
        // The axes are judged one by one. 350 * 1.0004 is 0.14 off, within about 0.175, and 150 *
        // 0.9996 is 0.06 off, within 0.075. 350 * 1.001 is 0.35 off and 150 * 1.001 is 0.15 off,
        // and either alone is enough to refuse the drop.
        Point at;
        bool counts;
    } cases[] = {
        { { 350, 150 }, true }, { { 350 * 1.0004, 150 * 0.9996 }, true }, { { 350 * 1.001, 150 }, false },
        { { 350, 150 * 1.001 }, false }, { { 320, 120 }, false }, // inside the target, away from its centre
    };
    for (const auto& c : cases)
        EXPECT_EQ(layer->hitTestDropOffTargetItemForItemInLocation(dragged, c.at), c.counts ? target : nullptr)
            << c.at.x << ", " << c.at.y;
}

TEST_F(InteractionLayer, AnObjectItsOwnClickActionRemovesDropsOnNothing)
{
    auto* u = f.addShape({ 300, 100, 100, 100 }, { .dropOffOnly = true });
    f.addActions(u, kDefault, "U");
    // The reference keeps D alive after the card lets go of it, so its node can still be looked up
    // once the press is over.
    plat::Ref<KXConcreteCardObject> d(f.addShape({ 100, 100, 50, 50 }, { .draggable = true }));
    f.addActions(d.get(), kClick, "D");
    // Runs in the middle of the press, when D's click action has run and the drop is still to
    // come. D's centre is over U at (325, 125) by then, so without the removal U's drop-off
    // actions would follow.
    f.log().onRun = [&](const interactiontest::RecordedRun& run) {
        if (run.name == "D") f.card()->removeChild(d.get());
    };
    plat::UndoManager* undo = f.document()->undoManager();
    // The checks at the end need a document that records undo steps when the press begins.
    undo->enableUndoRegistration();
    EXPECT_TRUE(f.press({ 110, 110 }, { { 210, 110 } }, { 310, 110 }));
    EXPECT_EQ(ran(), (std::vector<std::string> { kClick + " D" }));
    // The layer must not hold on to an item for a node that has left the card.
    EXPECT_EQ(f.layer()->canvasItemForNodeIfExists(d.get()), nullptr);
    // The move was one step, and the document records again.
    EXPECT_TRUE(undo->isUndoRegistrationEnabled());
    EXPECT_EQ(undo->undoActionName(), "Move");
}

// MARK: - Mouse-over

TEST_F(InteractionLayer, MovingOntoANoClickObjectRunsItsActionsOncePerEntry)
{
    auto* n = f.addShape({ 100, 100, 100, 100 }, { .noClick = true });
    f.addActions(n, kDefault, "N");
    auto* m = f.addShape({ 200, 100, 100, 100 }, { .noClick = true });
    f.addActions(m, kDefault, "M");
    // It has actions for the same event as N and M but lacks the no-click flag, so it shows that
    // the flag, and not the actions alone, makes an object react to mouse-over.
    auto* plain = f.addShape({ 400, 100, 100, 100 });
    f.addActions(plain, kDefault, "plain");
    KXInteractiveObjectsLayer* layer = f.play();
    const struct {
        Point point;
        bool inside;
        // Cumulative, as the log is not cleared between rows: a row that repeats the list above it
        // says that its move ran nothing.
        std::vector<std::string> expected; // what has run so far
    } moves[] = {
        { { 120, 120 }, true, { kDefault + " N" } },
        { { 130, 150 }, true, { kDefault + " N" } }, // within N
        { { 130, 150 }, true, { kDefault + " N" } }, // not moved
        { { 350, 400 }, true, { kDefault + " N" } }, // empty card area
        { { 150, 150 }, true, { kDefault + " N", kDefault + " N" } }, // back onto N
        { { 250, 150 }, true, { kDefault + " N", kDefault + " N", kDefault + " M" } }, // straight onto M
        { { 450, 150 }, true, { kDefault + " N", kDefault + " N", kDefault + " M" } }, // not no-click
        { { 250, 150 }, false, { kDefault + " N", kDefault + " N", kDefault + " M" } }, // outside the view
        { { kNaN, 150 }, true, { kDefault + " N", kDefault + " N", kDefault + " M" } },
        { { 260, 150 }, true, { kDefault + " N", kDefault + " N", kDefault + " M", kDefault + " M" } },
    };
    for (const auto& move : moves) {
        // Each move is answered with true, also the ones outside the view or at NaN. The last row
        // runs M again because the mouse had left it for the plain object, the outside and NaN in
        // between.
        EXPECT_TRUE(layer->handleMouseMovedAtPointInsideViewEvent(move.point, move.inside, nullptr));
        EXPECT_EQ(ran(), move.expected) << move.point.x << ", " << move.point.y;
    }

    // An object appearing on top under the resting mouse is entered at the next move; one that
    // goes drops the record, so coming back counts again.
    auto* newcomer = f.addShape({ 240, 140, 40, 40 }, { .noClick = true });
    f.addActions(newcomer, kDefault, "new");
    // Asking for the item makes sure that the layer has one for the newcomer before the mouse
    // moves.
    layer->canvasItemForNode(newcomer);
    f.log().clear();
    // One point on from (260, 150), as a mouse that has not moved enters nothing. The newcomer
    // covers x 240 to 280 and y 140 to 180 and lies above M, so it is entered although the mouse
    // is still within M.
    EXPECT_TRUE(layer->handleMouseMovedAtPointInsideViewEvent({ 261, 150 }, true, nullptr));
    EXPECT_EQ(ran(), (std::vector<std::string> { kDefault + " new" }));
    f.card()->removeChild(newcomer);
    // No move comes between the removal and this check: the record has to go with the object and
    // not wait for the mouse.
    EXPECT_EQ(layer->mouseOverInfo(), nullptr);
}

// The record names what lies under the mouse after anything that changes it between two moves:
// what the layer keeps from one move to the next must never answer for the old state.
TEST_F(InteractionLayer, TheMouseOverRecordFollowsChangesBetweenMoves)
{
    auto* below = f.addShape({ 100, 100, 200, 200 });
    auto* above = f.addShape({ 150, 150, 200, 200 });
    KXInteractiveObjectsLayer* layer = f.play();
    // The object's own hidden attribute, which is separate from the hidden-in-player flag that
    // setFlags changes. Either one has to take the object out of the hit test.
    auto hidden
        = [](plat::Object* node, bool flag) { plat::query<KXMutableCardObjectAttributes>(node)->setHidden(flag); };
    const struct {
        const char* change;
        std::function<void()> apply;
        plat::Object* expected; // null: the card, or no record
    } steps[] = {
        { "nothing yet", [] {}, above },
        { "hidden in the player", [&] { f.setFlags(above, { .hiddenInPlayer = true }); }, below },
        { "shown again", [&] { f.setFlags(above, {}); }, above },
        { "hidden", [&] { hidden(above, true); }, below },
        { "unhidden", [&] { hidden(above, false); }, above },
        { "put on top", [&] { f.card()->moveChildToIndex(below, 1); }, below },
        { "moved away",
            [&] {
                // The transform is replaced, not added to, and takes the object well clear of the
                // points near (200, 200).
                plat::query<KXMutableGeometryAttributes>(below)->setAffineTransform(
                    plat::transformMakeTranslation(400, 300));
            },
            above },
        { "put back under", [&] { f.card()->moveChildToIndex(below, 0); }, above },
        { "removed", [&] { f.card()->removeChild(above); }, nullptr },
    };
    // The first step tests x = 201 and the ninth x = 209, all with y = 200. Those points stay
    // inside both original squares, 100 to 300 and 150 to 350, so a changed answer comes from the
    // step and not from the mouse.
    double x = 200;
    for (const auto& step : steps) {
        step.apply();
        // Each move a little further, so that none is taken for the mouse resting.
        EXPECT_TRUE(layer->handleMouseMovedAtPointInsideViewEvent({ x += 1, 200 }, true, nullptr));
        // No record and a record of the card both count as "nothing there". Once the upper object
        // is removed the lower one is still far away, so the last step accepts either.
        plat::Object* recorded = layer->mouseOverInfo() ? layer->mouseOverInfo()->node() : nullptr;
        if (step.expected)
            EXPECT_EQ(recorded, step.expected) << step.change;
        else
            EXPECT_TRUE(!recorded || recorded == f.card()) << step.change;
    }
}

// MARK: - Presses that go wrong

TEST_F(InteractionLayer, BadPressesEndQuietly)
{
    // Draggable, so that a NaN or infinite drag has a frame it could spoil. The frame is checked
    // after every row, as one bad value would stay in it for good.
    auto* a = f.addShape({ 100, 100, 100, 100 }, { .draggable = true });
    f.addActions(a, kClick, "A");
    auto* empty = f.addShape({ 300, 300, 0, 0 });
    (void)empty;
    const struct {
        const char* name;
        Point down;
        std::vector<Point> drags;
        Point up;
    } cases[] = {
        { "press at NaN", { kNaN, kNaN }, {}, { kNaN, kNaN } },
        { "press far away", { 1e30, -1e30 }, {}, { 1e30, 1e30 } },
        { "drags to NaN and infinity", { 150, 150 }, { { kNaN, 150 }, { kInfinity, 3 } }, { 150, 150 } },
        { "a zero-size object", { 300, 300 }, {}, { 300, 300 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is not checked. What counts is that the press comes to an end and leaves A at
        // a finite place.
        f.press(c.down, c.drags, c.up);
        const Rect frame = frameOf(a);
        EXPECT_TRUE(std::isfinite(frame.origin.x) && std::isfinite(frame.origin.y));
        plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);
    }
}

TEST_F(InteractionLayer, APressArrivingWhileOneIsHandledIsRefused)
{
    auto* a = f.addShape({ 100, 100, 100, 100 });
    f.addActions(a, kClick, "A");
    // The root layer has to exist before the hook uses it, so the player is started ahead of the
    // press.
    f.play();
    std::vector<bool> nestedAnswers;
    f.log().onRun = [&](const interactiontest::RecordedRun&) {
        // Goes straight to the root layer while the outer press is still on the call stack. It
        // points at A too, so a false answer means that it was refused and not that it missed.
        nestedAnswers.push_back(f.root()->handleMouseDown(f.mouse(plat::EventType::LeftMouseDown, { 150, 150 }).get()));
    };
    EXPECT_TRUE(f.press({ 150, 150 }, {}, { 150, 150 }));
    // Exactly one entry: an accepted inner press would run A again, call this hook again and add
    // more answers.
    EXPECT_EQ(nestedAnswers, (std::vector<bool> { false }));
    EXPECT_EQ(ran(), (std::vector<std::string> { kClick + " A" }));
    // Cleared once the outer press is done; otherwise later presses would be refused as well.
    EXPECT_FALSE(f.layer()->isPressInProgress());
}

TEST_F(InteractionLayer, TheCursorSaysWhatAPressWouldDo)
{
    auto* plain = f.addShape({ 0, 0, 100, 100 });
    auto* clickable = f.addShape({ 200, 0, 100, 100 });
    f.addActions(clickable, kClick);
    auto* draggable = f.addShape({ 400, 0, 100, 100 }, { .draggable = true });
    KXInteractiveObjectsLayer* layer = f.play();
    // The item under the mouse is passed in as the hit-test result, so this checks the choice of
    // cursor and not the search for the object.
    auto cursorOver = [&](plat::Object* node, Point point) {
        return layer->cursorForPointInsideViewModifierFlagsHitTestInfoEvent(
            point, true, 0, layer->canvasItemForNode(node), nullptr);
    };
    EXPECT_EQ(cursorOver(plain, { 50, 50 }).get(), KXCursor::defaultPlayerCursor());
    EXPECT_EQ(cursorOver(clickable, { 250, 50 }).get(), KXCursor::actionCursor());
    EXPECT_EQ(cursorOver(draggable, { 450, 50 }).get(), KXCursor::draggableCursor());
    f.actionContext()->setIsRecording(true);
    // Asked over the plain object, which gave the default cursor before: recording changes the
    // answer even where a press would do nothing.
    EXPECT_EQ(cursorOver(plain, { 50, 50 }).get(), KXCursor::microphoneCursor());
    f.actionContext()->setIsRecording(false);
}

// MARK: - Keys

TEST_F(InteractionLayer, KeysRunTheActionsOfTheObjectsMappedToThemUnlessDisabled)
{
    auto* k = f.addShape({ 100, 100, 100, 100 });
    f.addActions(k, kClick, "K");
    f.mapKey(u'k', false, k);
    KXInteractiveObjectsLayer* layer = f.play();

    EXPECT_TRUE(layer->handleRawKeyDownEvent(InteractionFixture::key("k").get()));
    // Counts for K add up through the test, so staying at 1 while disabled and going to 2 after
    // the key equivalent shows which calls ran something.
    EXPECT_EQ(f.log().countFor(k), 1u);
    EXPECT_FALSE(layer->handleRawKeyDownEvent(InteractionFixture::key("j").get()));

    // Disabled: raw keys are refused, key equivalents still run.
    layer->setDisabled(true);
    EXPECT_FALSE(layer->handleRawKeyDownEvent(InteractionFixture::key("k").get()));
    EXPECT_FALSE(layer->handleRawKeyUpEvent(InteractionFixture::key("k", 0, plat::EventType::KeyUp).get()));
    EXPECT_EQ(f.log().countFor(k), 1u);
    EXPECT_TRUE(layer->handleKeyEquivalent(InteractionFixture::key("k").get()));
    EXPECT_EQ(f.log().countFor(k), 2u);
    // Option+Escape stops the automatic timers also while disabled, and is refused like any raw
    // key then.
    KXAutomaticTimerActionsExecutionManager* timers = f.manager()->automaticTimerManager();
    // The long delay keeps the timer waiting through the checks, so that it is the key that ends
    // it and not the timer firing.
    timers->startAutomaticTimerActionsForObjectWithContextDelayActionEventRequestor(
        k, f.actionContext(), 100, KXActionEvent::defaultEvent(), layer);
    // Fatal on failure, because without a running timer the last check would pass without proving
    // anything.
    ASSERT_TRUE(timers->isRunningAutomaticTimer());
    EXPECT_FALSE(layer->handleRawKeyDownEvent(InteractionFixture::key("\x1b", 0x80000).get()));
    EXPECT_FALSE(timers->isRunningAutomaticTimer());
    layer->setDisabled(false);
}

TEST_F(InteractionLayer, EscapeIsNeverHandledHereAndReturnIs)
{
    KXInteractiveObjectsLayer* layer = f.play();
    EXPECT_FALSE(layer->handleKeyEventSelector(plat::Sel("cancelOperation:")));
    f.actionContext()->setIsRecording(true);
    // The same answer while recording: the layer leaves Escape to whoever comes next in both
    // states.
    EXPECT_FALSE(layer->handleKeyEventSelector(plat::Sel("cancelOperation:")));
    f.actionContext()->setIsRecording(false);
    // Return without a default button does nothing, but is taken.
    EXPECT_TRUE(layer->handleKeyEventSelector(plat::Sel("insertNewline:")));
    EXPECT_FALSE(layer->handleKeyEventSelector(plat::Sel("moveLeft:")));
}

TEST_F(InteractionLayer, ReturnClicksTheFirstDefaultPushButtonThatCouldBeClicked)
{
    const struct {
        // All three buttons have click actions in every row, so the one that runs is chosen by
        // button type, order and visibility.
        const char* name;
        bool firstHidden;
        bool allObjectsHidden;
        std::vector<std::string> expected;
    } cases[] = {
        { "two default buttons: the first", false, false, { kClick + " first" } },
        { "the first hidden in the player: the second", true, false, { kClick + " second" } },
        { "the stack hides every card object: none", false, true, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InteractionFixture g;
        // In card order: a plain push button, then the two default ones.
        std::vector<plat::Ref<ButtonTestObject>> buttons;
        // The first pair is spelled out to fix the element type; the two short ones are then
        // converted to it.
        for (auto [name, isDefault] : { std::pair { "plain", false }, { "first", true }, { "second", true } }) {
            auto button = KXUserObject::defaultObject<ButtonTestObject>();
            button->makePushButton(isDefault);
            g.card()->addChild(button.get());
            g.addActions(button.get(), kClick, name);
            // The order of adding is kept, so buttons[1] is the first default button, the one a
            // row may hide.
            buttons.push_back(button);
        }
        g.setFlags(buttons[1].get(), { .hiddenInPlayer = c.firstHidden });
        if (c.allObjectsHidden) g.stack()->setCardObjectsVisibility(1);
        // Return is taken in every row, also when no button can be clicked, so the log is what
        // tells the rows apart.
        EXPECT_TRUE(g.play()->handleKeyEventSelector(plat::Sel("insertNewline:")));
        std::vector<std::string> got;
        for (const auto& run : g.log().entries()) got.push_back(run.eventType + " " + run.name);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(InteractionLayer, CommandWithOptionShowsShapeButtonBordersAndReleasingHidesThem)
{
    KXInteractiveObjectsLayer* layer = f.play();
    auto flags = [](uint64_t modifiers) {
        plat::Event::Fields fields;
        fields.type = plat::EventType::FlagsChanged;
        fields.modifierFlags = modifiers;
        return plat::Event::create(fields);
    };
    // The fixture's view shows no borders: the change is not handled.
    EXPECT_FALSE(layer->handleFlagsChangedAtPoint(flags(0x180000).get(), {}));

    auto context = plat::make<BorderNotingContext>();
    // The fixture's view answered false above. With a rendering view that takes border requests,
    // every change is handled, also those that hide the borders.
    f.root()->setContext(context.get());
    // Command alone, Command with Option, those two with one more modifier, Option alone, then
    // none. Borders need both 0x100000 and 0x80000: 0x1a0000 still contains the pair and shows
    // them, while 0x80000 alone does not.
    for (uint64_t modifiers : { 0x100000ull, 0x180000ull, 0x1a0000ull, 0x80000ull, 0ull })
        EXPECT_TRUE(layer->handleFlagsChangedAtPoint(flags(modifiers).get(), {}));
    EXPECT_EQ(context->view->borders, (std::vector<bool> { false, true, true, false, false }));
    // The context is a local that goes away before the fixture, so the root layer has to let go of
    // it first.
    f.root()->setContext(nullptr);
}

// MARK: - Gestures

TEST_F(InteractionLayer, PinchesAndRotationsChangeOnlyObjectsThatAllowItAndOnlyByFiniteAmounts)
{
    auto* resizable = f.addShape({ 100, 100, 100, 50 }, { .resizable = true, .rotatable = true });
    auto* fixed = f.addShape({ 300, 100, 100, 50 });
    KXInteractiveObjectsLayer* layer = f.play();
    // One builder for three event types: the amount goes to magnification for a pinch and to
    // rotation for all others, and the field not chosen keeps its default.
    auto gesture = [](plat::EventType type, double amount) {
        plat::Event::Fields fields;
        fields.type = type;
        (type == plat::EventType::Magnify ? fields.magnification : fields.rotation) = amount;
        return plat::Event::create(fields);
    };
    plat::Object* item = layer->canvasItemForNode(resizable);

    EXPECT_TRUE(
        layer->handleMagnificationGestureWithEventHitTestInfo(gesture(plat::EventType::Magnify, 0.2).get(), item));
    // A magnification of 0.2 means a factor of 1.2, so 100 by 50 becomes 120 by 60. With the
    // centre kept at (150, 125) the origin moves to (90, 95).
    const Rect scaled = frameOf(resizable);
    EXPECT_NEAR(scaled.size.width, 120, 1e-9);
    EXPECT_NEAR(scaled.size.height, 60, 1e-9);
    // About the centre.
    EXPECT_NEAR(scaled.origin.x + scaled.size.width / 2, 150, 1e-9);
    EXPECT_NEAR(scaled.origin.y + scaled.size.height / 2, 125, 1e-9);

    // As 1 + amount, -1 would shrink the object to nothing and -2 would give a factor of -1. NaN
    // and infinity would spoil the transform for good.
    for (double bad : { -1.0, -2.0, kNaN, kInfinity }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(
            layer->handleMagnificationGestureWithEventHitTestInfo(gesture(plat::EventType::Magnify, bad).get(), item));
        // -1 and -2 are ordinary angles, so each value is multiplied by infinity to get a rotation
        // that is not finite either.
        EXPECT_FALSE(layer->handleRotationGestureWithEventHitTestInfo(
            gesture(plat::EventType::Rotate, bad * kInfinity).get(), item));
        // Compared exactly, without a tolerance: a refused gesture must not touch the transform at
        // all.
        EXPECT_EQ(frameOf(resizable), scaled);
    }
    // Objects that do not allow it answer NO and stay; swipes are never handled.
    plat::Object* fixedItem = layer->canvasItemForNode(fixed);
    EXPECT_FALSE(
        layer->handleMagnificationGestureWithEventHitTestInfo(gesture(plat::EventType::Magnify, 0.5).get(), fixedItem));
    EXPECT_FALSE(
        layer->handleRotationGestureWithEventHitTestInfo(gesture(plat::EventType::Rotate, 30).get(), fixedItem));
    EXPECT_EQ(frameOf(fixed), Rect(300, 100, 100, 50));
    // Sent to the object that allows pinching and rotating, so the refusal is about swipes and not
    // about its flags.
    EXPECT_FALSE(layer->handleSwipeGestureHitTestInfo(gesture(plat::EventType::Swipe, 0).get(), item));

    // A rotation of 90 degrees counter-clockwise on the trackpad turns the object by −π/2.
    EXPECT_TRUE(layer->handleRotationGestureWithEventHitTestInfo(gesture(plat::EventType::Rotate, 90).get(), item));
    const Rect turned = frameOf(resizable);
    // The object was left at 120 by 60, and a quarter turn swaps the sides of its bounding
    // rectangle. The tolerance is wider than for scaling because sine and cosine of π/2 are
    // rounded.
    EXPECT_NEAR(turned.size.width, 60, 1e-6);
    EXPECT_NEAR(turned.size.height, 120, 1e-6);
}
