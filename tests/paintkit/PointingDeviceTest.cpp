/*
 * Checks how the kind of pointing device, the modifier flags and the mouse location are worked out
 * from events. An installed tap follows toolkit events as they arrive, and the fixture passes each
 * event through the queue so that it is seen there first and then becomes the current one. Queue,
 * current event and tap are shared by the whole process, so they are reset around each test.
 */
#include "ToolTestSupport.h"
#include "paintkit/core/NSApplication+BTEvents.h"
#include "paintkit/core/NSEvent+BTLocation.h"
#include "paintkit/core/NSWindow+BTEvents.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/EventQueue.h"

#include <cstdlib>
#include <gtest/gtest.h>

using plat::EventQueue;
using plat::EventType;
using plat::Ref;
namespace Device = plat::PointingDevice;

namespace {

struct PointingDevicePointingDevice : testing::Test {
    // Resetting on both sides protects a test from what ran before it and later tests from what it
    // leaves behind. Removing and installing the tap again makes it start without known devices.
    PointingDevicePointingDevice() { reset(); }
    ~PointingDevicePointingDevice() override { reset(); }
    static void reset()
    {
        EventQueue::discardEventsMatchingMask(plat::EventMask::Any);
        EventQueue::setCurrentEvent(nullptr);
        NSEvent_BTLocation_removePointingEventTap();
        NSEvent_BTLocation_installPointingEventTap();
    }
    // The event as the window layer receives it, then handled: it becomes the current event.
    Ref<plat::Event> receive(plat::Event::Fields f)
    {
        // Rising timestamps, starting at 101, give the events a definite order, which matters when
        // it is decided which of them have already been handled.
        f.timestamp = ++clock;
        auto e = plat::Event::create(f);
        EventQueue::enqueueFromToolkit(e.get());
        // Takes the first event in the queue, so it returns the one just added only if nothing
        // else was waiting.
        return EventQueue::nextEventMatchingMask(
            plat::EventMask::Any, plat::Date {}, plat::EventTrackingRunLoopMode, true);
    }
    Ref<plat::Event> proximity(uint64_t device, uint64_t kind, bool entering)
    {
        plat::Event::Fields f;
        f.type = EventType::TabletProximity;
        f.subtype = plat::EventSubtype::TabletProximity;
        f.deviceID = device;
        f.pointingDeviceType = kind;
        f.enteringProximity = entering;
        return receive(f);
    }
    // Carries a device number but no kind. The kind can come only from what an earlier proximity
    // event said about that number.
    Ref<plat::Event> stylusMove(uint64_t device)
    {
        plat::Event::Fields f;
        f.type = EventType::LeftMouseDragged;
        f.subtype = plat::EventSubtype::TabletPoint;
        f.deviceID = device;
        return receive(f);
    }
    Ref<plat::Event> mouseMove()
    {
        plat::Event::Fields f;
        f.type = EventType::MouseMoved;
        return receive(f);
    }
    double clock = 100;
};

} // namespace

TEST_F(PointingDevicePointingDevice, TheTableFollowsProximityOfEachEndOfTheStylus)
{
    // The two ends of a stylus appear as two devices with numbers of their own, so one can leave
    // while the other stays known.
    const uint64_t pen = 7, eraser = 8;
    EXPECT_EQ(BT_pointingDeviceType(proximity(pen, Device::Pen, true).get()), Device::Pen);
    EXPECT_EQ(BT_pointingDeviceType(stylusMove(pen).get()), Device::Pen);
    EXPECT_EQ(BT_effectivePointingDeviceType(), Device::Pen);
    proximity(eraser, Device::Eraser, true);
    EXPECT_EQ(BT_pointingDeviceType(stylusMove(eraser).get()), Device::Eraser);
    // A plain mouse in between makes the effective kind unknown.
    auto moved = mouseMove();
    EXPECT_EQ(BT_effectivePointingDeviceTypeWithEvent(nullptr), Device::Unknown);
    EXPECT_EQ(BT_pointingDeviceType(moved.get()), Device::Unknown);
    proximity(pen, Device::Pen, false);
    EXPECT_EQ(BT_pointingDeviceType(stylusMove(pen).get()), Device::Unknown);
    // The pen's departure must drop the pen's entry and leave the eraser's.
    EXPECT_EQ(BT_pointingDeviceType(stylusMove(eraser).get()), Device::Eraser);
    // Entering with an unknown kind forgets the device.
    proximity(eraser, Device::Unknown, true);
    EXPECT_EQ(BT_pointingDeviceType(stylusMove(eraser).get()), Device::Unknown);
}

TEST_F(PointingDevicePointingDevice, CopiesAreConsumedOnlyUpToTheEventBeingHandled)
{
    const uint64_t pen = 3;
    proximity(pen, Device::Pen, true);
    stylusMove(pen);
    // A mouse move received but not yet handled does not count yet.
    plat::Event::Fields f;
    f.type = EventType::MouseMoved;
    // Times here are 101 for the proximity, 102 for the stylus and 103 for this move. While the
    // event at 102 is the current one, the move at 103 lies ahead and must not count.
    f.timestamp = ++clock;
    EventQueue::enqueueFromToolkit(plat::Event::create(f).get());
    EXPECT_EQ(BT_effectivePointingDeviceType(), Device::Pen);
    // Dequeuing makes the move current, and the same question now has a different answer.
    EventQueue::nextEventMatchingMask(plat::EventMask::Any, plat::Date {}, plat::EventTrackingRunLoopMode, true);
    EXPECT_EQ(BT_effectivePointingDeviceType(), Device::Unknown);
}

TEST_F(PointingDevicePointingDevice, DisabledCopyingAnswersUnknown)
{
    // The fixture has already installed the tap, so it has to go before the variable can have an
    // effect on installing.
    NSEvent_BTLocation_removePointingEventTap();
    setenv("BTEffectivePointingDeviceTypeDisabled", "YES", 1);
    EXPECT_FALSE(NSEvent_BTLocation_installPointingEventTap());
    proximity(5, Device::Pen, true);
    EXPECT_EQ(BT_pointingDeviceType(stylusMove(5).get()), Device::Unknown);
    EXPECT_EQ(BT_effectivePointingDeviceType(), Device::Unknown);
    // Must be reached, or the fixture's reset and later tests would run with copying disabled. The
    // checks above are EXPECTs, which do not return early.
    unsetenv("BTEffectivePointingDeviceTypeDisabled");
}

TEST_F(PointingDevicePointingDevice, EffectiveFlagsComeFromTheNextFlagsBearingEventWhichStaysQueued)
{
    auto noFlags = tooltest::event(EventType::AppKitDefined);
    EventQueue::postEvent(tooltest::event(EventType::ApplicationDefined).get(), false);
    EventQueue::postEvent(tooltest::event(EventType::FlagsChanged, {}, plat::EventModifier::Shift).get(), false);
    // The event passed in has no flags, and the first queued one is passed over for the same
    // reason; the answer comes from the second.
    EXPECT_EQ(BT_effectiveModifierFlagsWithEvent(noFlags.get()), plat::EventModifier::Shift);
    // Both events are still there: the search looks without removing.
    EXPECT_EQ(EventQueue::count(), 2u);
    // An event with flags speaks for itself.
    auto command = tooltest::event(EventType::KeyDown, {}, plat::EventModifier::Command);
    // Shift is still waiting in the queue, but an event with flags of its own must not be
    // overruled by it.
    EXPECT_EQ(BT_effectiveModifierFlagsWithEvent(command.get()), plat::EventModifier::Command);
}

TEST_F(PointingDevicePointingDevice, AMouseMovedEventIsMadeWhenNoneIsAtHand)
{
    Ref<plat::Event> moved = BT_mouseMovedEvent(nullptr);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->type(), EventType::MouseMoved);
    // The queue was emptied by the fixture, so the time of 0 marks an event made on the spot.
    EXPECT_EQ(moved->timestamp(), 0);
    // A queued move of no window is taken as it is only for no window.
    EventQueue::postEvent(tooltest::event(EventType::MouseMoved, plat::Point(4, 5)).get(), false);
    EXPECT_EQ(BT_effectiveMouseLocation(nullptr), plat::Point(4, 5));
}
