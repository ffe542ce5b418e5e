// The root of a canvas-layer tree: when it runs, and how it hands input to its layers.
#include "CanvasTestDoubles.h"

#include <gtest/gtest.h>

using namespace canvastest;
using plat::EventType;
using plat::Ref;

namespace {

// A composite that handles key-downs itself (offered after its sublayers).
class KeyComposite : public KXCompositeCanvasLayer {
    QUOR_OBJECT(KeyComposite, KXCompositeCanvasLayer)
public:
    Journal* journal = nullptr;
    bool handleRawKeyDownEvent(plat::Event*) override
    {
        journal->push_back("composite keyDown");
        // Declining lets the walk go on to the next layer after the note is written.
        return false;
    }
};

// A root that counts the tree changes that take effect.
class CountingRoot : public KXGenericRootCanvasLayer {
    QUOR_OBJECT(CountingRoot, KXGenericRootCanvasLayer)
public:
    // Goes up only for changes that arrive while notifications are not delayed.
    int effectiveChanges = 0;
    Journal* journal = nullptr;
    // A handler of the root's own class: the walks must never offer it.
    bool handleMouseMovedAtPointInsideViewEvent(plat::Point, bool, plat::Event*) override
    {
        // Silent until a test sets the journal.
        if (journal) journal->push_back("root mouseMoved");
        return false;
    }
    void sublayerTreeDidChange() override
    {
        // The delay is checked before the base class runs, so the count reflects the state in
        // which the call arrived. The base class is called in either case.
        if (!areSublayerTreeNotificationsDelayed()) ++effectiveChanges;
        KXGenericRootCanvasLayer::sublayerTreeDidChange();
    }
};

} // namespace

QUOR_DEFINE_CLASS(KeyComposite, "CanvasTestKeyComposite")
QUOR_DEFINE_CLASS(CountingRoot, "CanvasTestCountingRoot")

namespace {

// Builds trees whose leaves share one journal. Building and starting are separate steps, so a test
// can look at a tree that does not run yet.
class CanvasRoot : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The root must not outlive the test watching the view.
        root->setContext(nullptr);
    }
    Ref<Leaf> leaf(const char* name, plat::Rect hitRect = {})
    {
        auto l = plat::make<Leaf>(name, &journal, hitRect);
        // Lets the leaf name the root's active layer in its mouse entries, as in "top mouseDown
        // active=top info".
        l->watchedRoot = root.get();
        return l;
    }
    // Makes the tree run, but not in a window. For that a test also has to post the mounted
    // notification.
    void run()
    {
        root->setContext(context.get());
        root->setRepresentedObject(card.get());
    }

    // Declared first and so destroyed last: the leaves hold its address, and the root may still
    // hold leaves while it is being destroyed.
    Journal journal;
    Ref<Context> context = plat::make<Context>();
    Ref<plat::Object> card = plat::make<plat::Object>();
    Ref<CountingRoot> root = plat::make<CountingRoot>();
};

TEST_F(CanvasRoot, RunsOnlyWithContextAndRepresentedObjectAndInAWindowAfterMounting)
{
    auto l = leaf("leaf");
    root->addSublayer(l.get());
    EXPECT_TRUE(root->isRoot());
    EXPECT_TRUE(root->conformsToProtocol(KXCanvasRootLayer::protocol()));
    EXPECT_EQ(root->rootLayer(), root.get());

    // A context without a represented object is not enough to run.
    root->setContext(context.get());
    EXPECT_FALSE(root->isRunning());
    journal.clear();
    root->setRepresentedObject(card.get());
    EXPECT_TRUE(root->isRunning());
    EXPECT_FALSE(root->isRunningInWindow());
    // Filtered by prefix, because setting the object also writes change notes that are not the
    // subject here.
    EXPECT_EQ(entriesOf(journal, "leaf didStart"), (Journal { "leaf didStartRunning (parent)" }));

    journal.clear();
    context->postMounted();
    EXPECT_TRUE(root->isRunningInWindow());
    // The whole journal is compared: mounting sends this one note and does not repeat the plain
    // start.
    EXPECT_EQ(journal, (Journal { "leaf didStartRunningInWindow (parent)" }));

    // The same context or object again sends nothing.
    journal.clear();
    root->setContext(context.get());
    root->setRepresentedObject(card.get());
    EXPECT_TRUE(journal.empty());

    // A new represented object: the tree stops (in-window first) and starts again, in the window
    // only once the view mounts again (it has no real window here).
    auto otherCard = plat::make<plat::Object>();
    root->setRepresentedObject(otherCard.get());
    // The old object's run has to end completely before the new one begins.
    EXPECT_EQ(entriesOf(journal, "leaf willStop"),
        (Journal { "leaf willStopRunningInWindow (parent)", "leaf willStopRunning (parent)" }));
    EXPECT_EQ(entriesOf(journal, "leaf didStart"), (Journal { "leaf didStartRunning (parent)" }));
    EXPECT_EQ(l->representedObject(), otherCard.get());
}

TEST_F(CanvasRoot, WhileRunningIsDisabledTheWindowIsTrackedSilently)
{
    auto l = leaf("leaf");
    root->addSublayer(l.get());
    run();
    context->postMounted();
    journal.clear();

    root->setRunningDisabled(true);
    // Disabling sends the usual stop notes, in-window first. Context and represented object stay
    // set, so enabling can start the tree again without them being passed in anew.
    EXPECT_EQ(journal, (Journal { "leaf willStopRunningInWindow (parent)", "leaf willStopRunning (parent)" }));
    EXPECT_FALSE(root->isRunning());
    journal.clear();
    context->postWillUnmount();
    context->postMounted();
    // The last of the three leaves the view unmounted, although the tree was in the window when it
    // was disabled. Enabling therefore has to use the tracked state and not the one from before.
    context->postWillUnmount();
    EXPECT_TRUE(journal.empty());

    root->setRunningDisabled(false);
    // A plain start with no in-window note, since the last notification was an unmount.
    EXPECT_EQ(journal, (Journal { "leaf didStartRunning (parent)" }));
    EXPECT_TRUE(root->isRunning());
    EXPECT_FALSE(root->isRunningInWindow());
}

TEST_F(CanvasRoot, AMouseDownOnAnotherLeafClearsTheActiveLayerFirstAndAMouseUpNever)
{
    // The bottom leaf covers x from 0 to 100 and the top one 50 to 150. So 10,10 reaches the
    // bottom leaf alone, while 60,10 lies in both and goes to the top one.
    auto bottom = leaf("bottom", { 0, 0, 100, 100 });
    auto top = leaf("top", { 50, 0, 100, 100 });
    root->addSublayer(bottom.get());
    root->addSublayer(top.get());
    run();
    root->setActiveLayer(top.get());
    journal.clear();

    // The mouse-up lands on the bottom leaf while the top one is active, and the active layer
    // stays as it was.
    EXPECT_TRUE(root->handleMouseUp(event(EventType::LeftMouseUp, { 10, 10 }).get()));
    EXPECT_EQ(root->activeLayer(), top.get());
    // A mouse-down on the layer that is already active does not clear it.
    EXPECT_TRUE(root->handleMouseDown(event(EventType::LeftMouseDown, { 60, 10 }).get()));
    EXPECT_EQ(root->activeLayer(), top.get());
    EXPECT_TRUE(root->handleMouseDown(event(EventType::LeftMouseDown, { 10, 10 }).get()));
    // The last entry reads "active=none", so the active layer was cleared before the leaf's
    // handler ran. The mouse-up entry has no info part because the leaf does not write one for it.
    EXPECT_EQ(journal,
        (Journal {
            "bottom mouseUp active=top", "top mouseDown active=top info", "bottom mouseDown active=none info" }));
}

TEST_F(CanvasRoot, ASecondTouchElsewhereCancelsTheFirstLeafsTouchesBeforeTheNewLeafHearsOfIt)
{
    // The leaves cover x from 0 to 50 and from 100 to 150, so 10 hits the left one and 120 the
    // right one.
    auto left = leaf("left", { 0, 0, 50, 100 });
    auto right = leaf("right", { 100, 0, 50, 100 });
    root->addSublayer(left.get());
    root->addSublayer(right.get());
    run();
    journal.clear();

    EXPECT_TRUE(root->handleTouchesBegan(event(EventType::ApplicationDefined, { 10, 10 }).get()));
    // The point lies over the right leaf, but the left one took the beginning of the touch and
    // keeps the sequence.
    EXPECT_TRUE(root->handleTouchesMoved(event(EventType::ApplicationDefined, { 120, 10 }).get()));
    // A new beginning is hit-tested again. It finds the right leaf, so the left one is cancelled
    // first.
    EXPECT_TRUE(root->handleTouchesBegan(event(EventType::ApplicationDefined, { 120, 10 }).get()));
    EXPECT_TRUE(root->handleTouchesEnded(event(EventType::ApplicationDefined, { 120, 10 }).get()));
    // The sequence is over: a continuation reaches nobody.
    EXPECT_FALSE(root->handleTouchesMoved(event(EventType::ApplicationDefined, { 120, 10 }).get()));
    // Only the beginnings carry hit info; the move, the cancel and the end arrive with null.
    EXPECT_EQ(journal,
        (Journal { "left touchesBegan info", "left touchesMoved nil info", "left touchesCancelled nil info",
            "right touchesBegan info", "right touchesEnded nil info" }));
}

TEST_F(CanvasRoot, ADeclinedKeyGoesToTheTopmostLeafAndTheActiveLayerAgainInItsPlaceNeverTheRoot)
{
    auto active = leaf("active");
    auto composite = plat::make<KeyComposite>();
    composite->journal = &journal;
    auto lower = leaf("lower"), upper = leaf("upper");
    root->addSublayer(active.get());
    root->addSublayer(composite.get());
    composite->addSublayer(lower.get());
    composite->addSublayer(upper.get());
    run();
    root->setActiveLayer(active.get());
    journal.clear();

    EXPECT_FALSE(root->handleRawKeyDownEvent(event(EventType::KeyDown, {}).get()));
    // The active layer is asked first. Then the walk goes through the tree from the top: the
    // composite's sublayers, upper before lower, then the composite itself, and last the active
    // layer in its own place at the bottom.
    EXPECT_EQ(journal,
        (Journal { "active keyDown", "upper keyDown", "lower keyDown", "composite keyDown", "active keyDown" }));

    // The first layer that takes it ends the walk.
    journal.clear();
    lower->takesKeys = true;
    EXPECT_TRUE(root->handleRawKeyDownEvent(event(EventType::KeyDown, {}).get()));
    // The lower leaf takes the key, so neither the composite nor the second visit to the active
    // layer is reached.
    EXPECT_EQ(journal, (Journal { "active keyDown", "upper keyDown", "lower keyDown" }));
}

TEST_F(CanvasRoot, BracketedTreeChangesTakeEffectOnceAtTheOutermostEnd)
{
    root->beginSublayerTreeChanging();
    root->beginSublayerTreeChanging();
    for (const char* name : { "a", "b", "c" }) root->addSublayer(leaf(name).get());
    // Closes the inner of the two brackets. One is still open, so the three added leaves have had
    // no effect so far.
    root->endSublayerTreeChanging();
    EXPECT_EQ(root->effectiveChanges, 0);
    // Closing the outer bracket lets the three additions through as a single change.
    root->endSublayerTreeChanging();
    EXPECT_EQ(root->effectiveChanges, 1);

    // An end without its begin is ignored: later brackets still hold changes back and let one
    // through at their end.
    root->endSublayerTreeChanging();
    root->beginSublayerTreeChanging();
    root->addSublayer(leaf("d").get());
    // Had the surplus end been counted as -1, the next begin would only have brought the depth
    // back to 0 and this addition would have taken effect at once.
    EXPECT_EQ(root->effectiveChanges, 1);
    root->endSublayerTreeChanging();
    EXPECT_EQ(root->effectiveChanges, 2);
}

TEST_F(CanvasRoot, AnActiveLayerThatLeavesTheTreeIsDropped)
{
    // The active leaf sits two levels below the root, so the layer removed further down is its
    // parent and not the active layer itself.
    auto composite = plat::make<KXCompositeCanvasLayer>();
    auto l = leaf("leaf");
    root->addSublayer(composite.get());
    composite->addSublayer(l.get());
    root->setActiveLayer(l.get());
    // A tree change that leaves the active layer in place must not drop it.
    root->addSublayer(leaf("other").get());
    EXPECT_EQ(root->activeLayer(), l.get());
    root->removeSublayer(composite.get());
    EXPECT_EQ(root->activeLayer(), nullptr);
}

TEST_F(CanvasRoot, EventsWithoutARenderingViewOrOutsideAnyWindowAreHandledSafely)
{
    auto l = leaf("leaf", { 0, 0, 200, 100 });
    root->addSublayer(l.get());
    journal.clear();
    // No context yet: nothing to locate events in.
    EXPECT_FALSE(root->handleMouseDown(event(EventType::LeftMouseDown, { 10, 10 }).get()));
    EXPECT_FALSE(root->handleTouchesBegan(event(EventType::LeftMouseDown, { 10, 10 }).get()));
    EXPECT_FALSE(root->handleFlagsChanged(event(EventType::FlagsChanged, {}).get()));
    EXPECT_FALSE(root->handleMouseDown(nullptr));
    EXPECT_FALSE(root->handleTouchesEnded(nullptr));
    root->handleMouseMoved(event(EventType::MouseMoved, { 10, 10 }).get());
    // The leaf covers 10,10, so the empty journal shows that the events stopped at the root for
    // lack of a context.
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(root->handleSwipeGesture(event(EventType::ApplicationDefined, {}).get()));

    // The view is in no window: events are located in its own coordinates all the same, and a
    // point beyond its bounds is outside the view.
    run();
    // Set before the moves. Without it the root's handler would write nothing, and the check for
    // "root" entries would prove nothing.
    root->journal = &journal;
    root->handleMouseMoved(event(EventType::MouseMoved, { 10, 10 }).get());
    root->handleMouseMoved(event(EventType::MouseMoved, { 500, -40 }).get());
    // A move is delivered outside the view as well, with the point unchanged and the flag telling
    // the two cases apart.
    EXPECT_EQ(entriesOf(journal, "leaf mouseMoved"),
        (Journal { "leaf mouseMoved 10,10 inside", "leaf mouseMoved 500,-40 outside" }));
    EXPECT_TRUE(entriesOf(journal, "root").empty());
    // Unlike a move, a mouse-down outside the view finds no layer and is not handled.
    EXPECT_FALSE(root->handleMouseDown(event(EventType::LeftMouseDown, { 500, -40 }).get()));
}

TEST(CanvasRootOperations, ACompositeThatIsNoRootAnswersTheRootOperationsEmpty)
{
    // A plain composite has the root's operations too. Each call has to end quietly, with false,
    // null or no effect, even for null arguments and for an end without a begin.
    auto composite = plat::make<KXCompositeCanvasLayer>();
    EXPECT_FALSE(composite->isRoot());
    composite->setActiveLayer(nullptr);
    composite->endSublayerTreeChanging();
    EXPECT_FALSE(composite->handleMouseDown(nullptr));
    EXPECT_FALSE(composite->handleRawKeyDownEvent(nullptr));
    EXPECT_EQ(composite->canvasActionRegistry(), nullptr);
    // It has no parent and is no root itself, so there is no root to name.
    EXPECT_EQ(composite->rootLayer(), nullptr);
}

} // namespace
