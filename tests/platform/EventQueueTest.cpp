#include "platform/ui/EventQueue.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

Ref<Event> eventOf(EventType type, double x = 0)
{
    Event::Fields f;
    f.type = type;
    f.locationInWindow = Point(x, 0);
    return Event::create(f);
}

struct EventQueueTest : testing::Test {
    EventQueueTest() { reset(); }
    ~EventQueueTest() override { reset(); }
    static void reset()
    {
        EventQueue::stopPeriodicEvents();
        EventQueue::discardEventsMatchingMask(EventMask::Any);
        EventQueue::setCurrentEvent(nullptr);
    }
    static Ref<Event> take(uint64_t mask = EventMask::Any)
    {
        return EventQueue::nextEventMatchingMask(mask, Date {}, EventTrackingRunLoopMode, true);
    }
};

} // namespace

TEST_F(EventQueueTest, PullsTakeMatchingEventsInOrderAndLookingLeavesThem)
{
    EventQueue::postEvent(eventOf(EventType::LeftMouseDragged, 1).get(), false);
    EventQueue::postEvent(eventOf(EventType::KeyDown, 2).get(), false);
    EventQueue::postEvent(eventOf(EventType::MouseEntered, 3).get(), true);
    Ref<Event> peeked = EventQueue::nextEventMatchingMask(
        EventMask::of(EventType::KeyDown), Date {}, "BTEventQueueParsingRunLoopMode", false);
    ASSERT_TRUE(peeked);
    EXPECT_EQ(peeked->locationInWindow().x, 2);
    EXPECT_EQ(EventQueue::count(), 3u);
    EXPECT_EQ(EventQueue::currentEvent(), nullptr);
    for (double x : { 3, 1, 2 }) {
        Ref<Event> e = take();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->locationInWindow().x, x);
        EXPECT_EQ(EventQueue::currentEvent(), e.get());
    }
    EXPECT_FALSE(take());
}

TEST_F(EventQueueTest, PeriodicEventsComeFromTheTimerAndStoppingDropsTheQueuedOnes)
{
    auto clock = std::make_shared<VirtualClock>(Date { 500 });
    ScopedClock scoped(clock);
    EventQueue::startPeriodicEvents(0.3, 0.1);
    EXPECT_TRUE(EventQueue::arePeriodicEventsRunning());
    // Waiting moves the virtual clock to the timer.
    Ref<Event> first = EventQueue::nextEventMatchingMask(EventMask::Any, Date { 501 }, EventTrackingRunLoopMode, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type(), EventType::Periodic);
    EXPECT_NEAR(clock->date().sinceReferenceDate, 500.3, 1e-9);
    EventQueue::postEvent(eventOf(EventType::Periodic).get(), false);
    EventQueue::postEvent(eventOf(EventType::KeyDown).get(), false);
    EventQueue::stopPeriodicEvents();
    EXPECT_FALSE(EventQueue::arePeriodicEventsRunning());
    EXPECT_EQ(EventQueue::count(), 1u);
    // A period no timer can keep gives exactly one event.
    EventQueue::startPeriodicEvents(0.2, 1e300);
    EventQueue::discardEventsMatchingMask(EventMask::Any);
    EXPECT_TRUE(EventQueue::nextEventMatchingMask(EventMask::Any, Date { 502 }, EventTrackingRunLoopMode, true));
    EXPECT_FALSE(EventQueue::arePeriodicEventsRunning());
}

TEST(Cursors, TheStackPutsThePreviousCursorBack)
{
    size_t depth = Cursor::stackDepth();
    Cursor::crosshairCursor()->push();
    EXPECT_EQ(Cursor::currentCursor(), Cursor::crosshairCursor());
    Cursor::IBeamCursor()->set(); // replaces the top
    EXPECT_EQ(Cursor::currentCursor(), Cursor::IBeamCursor());
    EXPECT_EQ(Cursor::stackDepth(), depth + 1);
    Cursor::pop();
    EXPECT_EQ(Cursor::stackDepth(), depth);
    while (Cursor::stackDepth()) Cursor::pop();
    EXPECT_EQ(Cursor::currentCursor(), Cursor::arrowCursor());
    Cursor::pop(); // an empty stack stays empty
    EXPECT_EQ(Cursor::stackDepth(), 0u);
}

namespace {

// Events by name: the letters give the type (d key-down, u key-up, m mouse-down), the digit the
// timestamp, so "d3" is a key-down made at 3 s.
Ref<Event> namedEvent(const std::string& name)
{
    Event::Fields f;
    f.type = name[0] == 'd' ? EventType::KeyDown : name[0] == 'u' ? EventType::KeyUp : EventType::LeftMouseDown;
    f.timestamp = name[1] - '0';
    f.characters = name;
    return Event::create(f);
}

std::string queuedNames()
{
    std::string names;
    while (Ref<Event> e = EventQueue::nextEventMatchingMask(EventMask::Any, Date {}, EventTrackingRunLoopMode, true))
        names += (names.empty() ? "" : " ") + e->characters();
    return names;
}

} // namespace

TEST_F(EventQueueTest, DiscardingBeforeAnEventDropsOnlyTheMaskedOnesAheadOfIt)
{
    struct Case {
        std::vector<std::string> queued;
        std::string before; // "" for none; a name not queued stands for an event already taken
        std::string left;
    } cases[] = {
        // Queued: what is in front of it goes, the event itself and what follows stay.
        { { "d1", "m2", "d3", "u4", "d5" }, "u4", "m2 u4 d5" },
        { { "d1", "u4", "d3" }, "u4", "u4 d3" },
        { { "d1", "d2" }, "d1", "d1 d2" },
        // Taken: what is still queued goes when it was made earlier.
        { { "d3", "m2", "d5", "d4" }, "u4", "m2 d5 d4" },
        // None: every masked event goes.
        { { "d1", "m2", "u4", "d5" }, "", "m2 u4" },
    };
    for (const Case& c : cases) {
        Ref<Event> before = c.before.empty() ? nullptr : namedEvent(c.before);
        for (const std::string& name : c.queued) {
            Ref<Event> e = name == c.before ? before : namedEvent(name);
            EventQueue::postEvent(e.get(), false);
        }
        EventQueue::discardEventsMatchingMask(EventMask::of(EventType::KeyDown), before.get());
        EXPECT_EQ(queuedNames(), c.left) << "before " << c.before;
    }
}
