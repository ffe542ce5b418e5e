// The tracking loop of one press: what its client is given of the queued events (drags taken
// together, keys kept or dropped, modifier changes kept), how it ends (mouse-up, abort, pause),
// and events it must not pass on (places that are not finite). The events are queued before the
// run, as the loop's look-ahead sees them when the user is quicker than the client.
#include "deckcore/canvas/KXTrackingLoop.h"
#include "deckcore/render/KXView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/EventQueue.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using plat::EventType;
using plat::Ref;

namespace {

// Notes every event it is given as "down 10", "drag 30", "up 30", "key a", "flags".
class RecordingClient : public plat::Object, public KXTrackingLoopClient {
    QUOR_OBJECT(RecordingClient, plat::Object)
public:
    std::vector<std::string> log;
    // Answered to the loop through clientHandlesKeyDown(). It decides whether a queued key is
    // delivered and ends a run of drags, or is thrown away.
    bool handlesKeys = false;
    // Lets a test act on the loop from within a drag. It runs after the drag is noted, so that
    // drag is in the log even when the action ends the loop.
    std::function<void(KXTrackingLoop*)> onDrag;

    void handleMouseDownInTrackingLoop(plat::Event* e, KXTrackingLoop*) override { note("down", e); }
    void handleMouseDraggedInTrackingLoop(plat::Event* e, KXTrackingLoop* loop) override
    {
        note("drag", e);
        // Calling an empty std::function throws, and most tests set none.
        if (onDrag) onDrag(loop);
    }
    void handleMouseUpInTrackingLoop(plat::Event* e, KXTrackingLoop*) override { note("up", e); }
    void handleFlagsChangedInTrackingLoop(plat::Event*, KXTrackingLoop*) override { log.push_back("flags"); }
    bool clientHandlesKeyDown() const override { return handlesKeys; }
    void handleKeyDownInTrackingLoop(plat::Event* e, KXTrackingLoop*) override
    {
        log.push_back("key " + e->characters());
    }

private:
    void note(const char* what, plat::Event* e)
    {
        // Only x is noted, rounded to a whole number. lround has no meaningful result for NaN or
        // infinity, so the tests on such places count on the events being held back before this
        // point.
        log.push_back(std::string(what) + " " + std::to_string(long(std::lround(e->locationInWindow().x))));
    }
};

} // namespace

QUOR_DEFINE_CLASS(RecordingClient, "TrackingLoopTestRecordingClient",
    [](plat::Class& c) { c.adopt(KXTrackingLoopClient::protocol()); })

namespace {

// With y left at 10, tests can name an event by its x alone and still know the whole point the
// loop should remember.
Ref<plat::Event> mouse(EventType type, double x, double y = 10)
{
    plat::Event::Fields f;
    f.type = type;
    f.locationInWindow = { x, y };
    f.clickCount = 1;
    return plat::Event::create(f);
}

Ref<plat::Event> key(const std::string& characters)
{
    plat::Event::Fields f;
    f.type = EventType::KeyDown;
    f.characters = characters;
    return plat::Event::create(f);
}

// Carries no place of its own, which is why the client notes it as a bare "flags".
Ref<plat::Event> flags()
{
    plat::Event::Fields f;
    f.type = EventType::FlagsChanged;
    f.modifierFlags = plat::EventModifier::Shift;
    return plat::Event::create(f);
}

class TrackingLoopTest : public ::testing::Test {
protected:
    // The queue is shared by the whole process, and a loop that was aborted or paused leaves
    // events in it. They would otherwise be read by the next test's loop.
    void TearDown() override { plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any); }

    // Queues `following`, then runs a loop pressed at x = 10.
    Ref<KXTrackingLoop> run(const std::vector<Ref<plat::Event>>& following)
    {
        // Events go to the back of the queue, so the loop meets them in the order of the list.
        for (const auto& e : following) plat::EventQueue::postEvent(e.get(), false);
        Ref<KXTrackingLoop> loop = KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(view.get(), client.get());
        // Returns only when the loop has ended, and nothing posts events meanwhile. The list must
        // therefore hold a mouse-up, or a handler must end the loop, or the run would wait on.
        loop->runWithMouseDownEvent(mouse(EventType::LeftMouseDown, 10).get());
        return loop;
    }

    // Declared first and so destroyed last, after the view and the client.
    plat::AutoreleasePool pool;
    Ref<KXView> view = KXView::create({ 0, 0, 400, 300 });
    Ref<RecordingClient> client = plat::make<RecordingClient>();
};

using Log = std::vector<std::string>;

// Without a drag the press does not count as tracked, yet the last place is known from the press
// itself.
TEST_F(TrackingLoopTest, APressWithoutMovementIsDownAndUpOnly)
{
    Ref<KXTrackingLoop> loop = run({ mouse(EventType::LeftMouseUp, 10) });
    EXPECT_EQ(client->log, (Log { "down 10", "up 10" }));
    EXPECT_FALSE(loop->wasTracked());
    EXPECT_FALSE(loop->isRunning());
    EXPECT_EQ(loop->lastMouseLocation(), (plat::Point { 10, 10 }));
}

// While a drag is followed by another in the queue, the later one replaces it. The run ends at an
// event the client must be given, and the drag held so far is delivered before that event.
TEST_F(TrackingLoopTest, QueuedDragsReachTheClientAsTheLatestBetweenWhatMustNotBeLost)
{
    std::vector<Ref<plat::Event>> tenDrags;
    // Places run from 20 for i = 1 to 110 for i = 10; only the last of them may reach the client.
    for (int i = 1; i <= 10; ++i) tenDrags.push_back(mouse(EventType::LeftMouseDragged, 10 + i * 10));
    tenDrags.push_back(mouse(EventType::LeftMouseUp, 110));

    struct Case {
        const char* what;
        bool handlesKeys;
        std::vector<Ref<plat::Event>> queued;
        Log expected;
    };
    // In the two key cases the queued events are the same and only handlesKeys differs. A handled
    // key splits the drags into 20 and 30; an unhandled one does not separate them, so 20 gives
    // way to 30.
    const Case cases[] = {
        { "ten drags and an up", false, tenDrags, { "down 10", "drag 110", "up 110" } },
        { "a key the client handles stops the look-ahead", true,
            { mouse(EventType::LeftMouseDragged, 20), key("a"), mouse(EventType::LeftMouseDragged, 30),
                mouse(EventType::LeftMouseUp, 30) },
            { "down 10", "drag 20", "key a", "drag 30", "up 30" } },
        { "a key the client does not handle is dropped", false,
            { mouse(EventType::LeftMouseDragged, 20), key("a"), mouse(EventType::LeftMouseDragged, 30),
                mouse(EventType::LeftMouseUp, 30) },
            { "down 10", "drag 30", "up 30" } },
        { "a modifier change is kept between drags", false,
            { mouse(EventType::LeftMouseDragged, 20), flags(), mouse(EventType::LeftMouseDragged, 30),
                mouse(EventType::LeftMouseUp, 30) },
            { "down 10", "drag 20", "flags", "drag 30", "up 30" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The client is shared by the cases, so its log has to start empty; the loop is made anew
        // by each run.
        client->log.clear();
        client->handlesKeys = c.handlesKeys;
        Ref<KXTrackingLoop> loop = run(c.queued);
        EXPECT_EQ(client->log, c.expected);
        EXPECT_TRUE(loop->wasTracked());
        // Nothing may stay behind: a key that was dropped has been taken off the queue too, not
        // left for whoever reads it next.
        EXPECT_EQ(plat::EventQueue::count(), 0u);
    }
}

TEST_F(TrackingLoopTest, AbortEndsBeforeTheNextEventAndPauseAfterTheCurrentOne)
{
    client->onDrag = [](KXTrackingLoop* loop) { loop->abort(); };
    // The modifier change and the mouse-up come after the drag that aborts. Neither may be
    // delivered, and both are still counted in the queue.
    run({ mouse(EventType::LeftMouseDragged, 20), flags(), mouse(EventType::LeftMouseUp, 20) });
    EXPECT_EQ(client->log, (Log { "down 10", "drag 20" }));
    EXPECT_EQ(plat::EventQueue::count(), 2u) << "the loop took nothing after the abort";
    // Otherwise the second run would first read the two events left over from this one.
    plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);

    // Paused in the drag handler: the loop leaves after that event; the rest stays queued.
    client->log.clear();
    client->onDrag = [](KXTrackingLoop* loop) { loop->pause(); };
    Ref<KXTrackingLoop> loop
        = run({ mouse(EventType::LeftMouseDragged, 20), flags(), mouse(EventType::LeftMouseUp, 20) });
    EXPECT_EQ(client->log, (Log { "down 10", "drag 20" }));
    // Pausing ends the run as well, although no mouse-up was seen.
    EXPECT_FALSE(loop->isRunning());
    EXPECT_EQ(plat::EventQueue::count(), 2u);
}

TEST_F(TrackingLoopTest, DragsAtPlacesThatAreNotFiniteNeverReachTheClient)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Alone, and as the last of a run of drags (the good drag before it stays the one handled).
    Ref<KXTrackingLoop> loop = run({ mouse(EventType::LeftMouseDragged, nan), flags(),
        mouse(EventType::LeftMouseDragged, 40), mouse(EventType::LeftMouseDragged, inf), flags(),
        mouse(EventType::LeftMouseDragged, 50, nan), mouse(EventType::LeftMouseUp, 40) });
    // Of the four drags only the one at 40 arrives. The infinite one after it does not replace it,
    // and the one with a good x of 50 but a NaN y is held back too, or "drag 50" would be here.
    EXPECT_EQ(client->log, (Log { "down 10", "flags", "drag 40", "flags", "up 40" }));
    // The refused places are not remembered either, so the last location stays finite.
    EXPECT_EQ(loop->lastMouseLocation(), (plat::Point { 40, 10 }));
}

TEST_F(TrackingLoopTest, ARunInsideARunOfTheSameLoopReturnsAtOnce)
{
    int nestedDowns = 0;
    client->onDrag = [&](KXTrackingLoop* loop) {
        // The drag being handled is already in the log, so any growth from here on comes from the
        // nested run.
        const size_t before = client->log.size();
        // If this call did run, it would note "down 99" and could use up the mouse-up that the
        // outer run still needs to end.
        loop->runWithMouseDownEvent(mouse(EventType::LeftMouseDown, 99).get());
        nestedDowns += int(client->log.size() - before);
    };
    run({ mouse(EventType::LeftMouseDragged, 20), mouse(EventType::LeftMouseUp, 20) });
    EXPECT_EQ(nestedDowns, 0);
    EXPECT_EQ(client->log, (Log { "down 10", "drag 20", "up 20" }));
}

// The recording client adopts only the plain client protocol, so the general convenience gives a
// loop without autoscrolling. Asking for autoscrolling outright gives it with the same client. The
// drag at x = 1000 lies far outside the 400 wide view, so only the lack of a scroll view can hold
// autoscrolling back.
TEST_F(TrackingLoopTest, TheConveniencesChooseAutoscrollingByTheClientsKind)
{
    EXPECT_FALSE(KXTrackingLoop::trackingLoopWithViewClient(view.get(), client.get())->supportsAutoscrolling());
    Ref<KXTrackingLoop> on = KXTrackingLoop::autoscrollingTrackingLoopWithViewClient(view.get(), client.get());
    EXPECT_TRUE(on->supportsAutoscrolling());
    EXPECT_EQ(on->autoscrollingClient(), client.get());
    // A view outside any scroll view never autoscrolls.
    EXPECT_FALSE(
        on->mouseEventShouldCauseAutoscrollingWithClient(mouse(EventType::LeftMouseDragged, 1000).get(), client.get()));
}

} // namespace
