/*
 * Works out which kind of pointing device is behind the pointer events. An event observer puts
 * copies into a locked queue; consuming takes them out in order up to a time limit, and the copies
 * update the effective kind and the table of devices. Queries about an event or the effective kind
 * consume first, so that proximity changes still in the queue count. Installing sets up the event
 * observer and a run-loop observer that consumes regularly; removing takes both away and then
 * clears the state.
 */
#include "paintkit/core/NSEvent+BTLocation.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopObserver.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

namespace {

using plat::EventType;

// Compares the raw type numbers, with both ends included.
bool inRange(EventType type, uint32_t low, uint32_t high) { return uint32_t(type) >= low && uint32_t(type) <= high; }

// The types whose subtype may carry tablet data. Tablet points and proximity events that arrive as
// types of their own are handled apart from these.
bool isMouseKind(EventType type)
{
    return inRange(type, 1, 7) || type == EventType::ScrollWheel || inRange(type, 25, 27);
}

// The copying runs on the main thread here (the toolkit's handlers), but the queue keeps its
// lock: copies and consumption may one day come from different threads again.
struct TapState {
    std::mutex lock;
    // Oldest first: the tap appends at the back and consuming takes from the front.
    std::deque<plat::Ref<plat::Event>> copies; // guarded by `lock`
    // Main thread only:
    uint64_t effectiveKind = plat::PointingDevice::Unknown;
    std::optional<std::map<uint64_t, uint64_t>> devices; // made at the first proximity entry
    // Zero means that no tap is installed; install and remove both test it.
    size_t observerToken = 0;
    plat::Ref<plat::RunLoopObserver> consumer;
};

TapState& tap()
{
    // Made on first use, which lets the installation at load time use it whatever the order of
    // static initialisation. It is never deleted, so it is still valid while the program exits.
    static auto* s = new TapState();
    return *s;
}

// Whole nanoseconds make equal timestamps compare equal and let a limit lie exactly one step
// before an event.
int64_t nanoseconds(double seconds) { return int64_t(std::llround(seconds * 1e9)); }

uint64_t deviceKind(uint64_t deviceID)
{
    TapState& s = tap();
    // A device whose proximity entry was never consumed is unknown, just as when there is no table
    // yet.
    if (!s.devices) return plat::PointingDevice::Unknown;
    auto found = s.devices->find(deviceID);
    return found == s.devices->end() ? plat::PointingDevice::Unknown : found->second;
}

void consumeTabletPoint(const plat::Event* copy) { tap().effectiveKind = deviceKind(copy->deviceID()); }

void consumeProximity(const plat::Event* copy)
{
    TapState& s = tap();
    // Set on leaving as well as on entering, so after the stylus leaves, the kind stays the one
    // this event names until another copy changes it.
    s.effectiveKind = copy->pointingDeviceType();
    if (copy->isEnteringProximity()) {
        if (!s.devices) s.devices.emplace();
        // An entry of unknown kind removes the device's old record instead of storing it, so a
        // device number that comes back does not keep its former kind.
        if (copy->pointingDeviceType() != plat::PointingDevice::Unknown)
            (*s.devices)[copy->deviceID()] = copy->pointingDeviceType();
        else
            s.devices->erase(copy->deviceID());
    } else if (s.devices) {
        s.devices->erase(copy->deviceID());
    }
}

void consumeOne(const plat::Event* copy)
{
    EventType type = copy->type();
    // A mouse event without tablet data sets the kind back to unknown. Types that match none of
    // the branches leave it as it was.
    if (isMouseKind(type)) {
        if (copy->subtype() == plat::EventSubtype::TabletPoint)
            consumeTabletPoint(copy);
        else if (copy->subtype() == plat::EventSubtype::TabletProximity)
            consumeProximity(copy);
        else
            tap().effectiveKind = plat::PointingDevice::Unknown;
    } else if (type == EventType::TabletPoint) {
        consumeTabletPoint(copy);
    } else if (type == EventType::TabletProximity) {
        consumeProximity(copy);
    }
}

} // namespace

bool BT_isPointingEvent(const plat::Event* event)
{
    return event && (inRange(event->type(), 1, 7) || inRange(event->type(), 22, 27));
}

bool BT_hasLocation(const plat::Event* event)
{
    return event
        && (inRange(event->type(), 1, 9) || event->type() == EventType::CursorUpdate || inRange(event->type(), 22, 27));
}

void NSEvent_BTLocation_tapPointingEvent(const plat::Event* event)
{
    if (!BT_isPointingEvent(event)) return;
    TapState& s = tap();
    // The copy is made before the lock is taken, so the lock is held just for the append.
    plat::Ref<plat::Event> copy = plat::Event::create(event->fields());
    std::lock_guard<std::mutex> guard(s.lock);
    s.copies.push_back(std::move(copy));
}

void NSEvent_BTLocation_consumeTappedEvents()
{
    TapState& s = tap();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.copies.empty()) return;
    }
    // The limit: the event being handled, else just before the next one waiting; without
    // either, everything copied so far.
    std::optional<int64_t> limit;
    // With a current event at 2.0 s, copies up to and including 2,000,000,000 ns are consumed, its
    // own among them. With an event merely waiting at 2.0 s the limit is 1,999,999,999, so its
    // copy stays queued until that event is handled.
    if (plat::Event* current = plat::EventQueue::currentEvent())
        limit = nanoseconds(current->timestamp());
    else if (plat::Event* next = plat::EventQueue::firstQueuedEvent(plat::EventMask::Any))
        limit = nanoseconds(next->timestamp()) - 1;
    for (;;) {
        plat::Ref<plat::Event> copy;
        {
            std::unique_lock<std::mutex> guard(s.lock, std::try_to_lock);
            // A lock that cannot be had now ends this pass; the next pass goes on.
            if (!guard.owns_lock() || s.copies.empty()) return;
            // Stops at the first copy past the limit, so anything behind it waits too, whatever
            // its timestamp.
            if (limit && nanoseconds(s.copies.front()->timestamp()) > *limit) return;
            copy = std::move(s.copies.front());
            s.copies.pop_front();
        }
        // Runs after the lock is released; the kind and the table belong to the main thread and
        // are not covered by it.
        consumeOne(copy.get());
    }
}

uint64_t BT_pointingDeviceType(const plat::Event* event)
{
    if (!event) return plat::PointingDevice::Unknown;
    // Must come before the table lookups below: the proximity event that names this device may
    // still be queued.
    NSEvent_BTLocation_consumeTappedEvents();
    EventType type = event->type();
    if (type == EventType::TabletProximity) return event->pointingDeviceType();
    if (type == EventType::TabletPoint) return deviceKind(event->deviceID());
    if (isMouseKind(type)) {
        switch (event->subtype()) {
        case plat::EventSubtype::TabletPoint:
            return deviceKind(event->deviceID());
        case plat::EventSubtype::TabletProximity:
            return event->pointingDeviceType();
        default:
            return plat::PointingDevice::Unknown;
        }
    }
    return event->pointingDeviceType();
}

uint64_t NSEvent_BTLocation_effectivePointingDeviceType()
{
    NSEvent_BTLocation_consumeTappedEvents();
    // This follows the last copy consumed, while BT_pointingDeviceType answers for the event it is
    // given.
    return tap().effectiveKind;
}

bool NSEvent_BTLocation_installPointingEventTap()
{
    TapState& s = tap();
    if (s.observerToken) return true;
    const char* disabled = std::getenv("BTEffectivePointingDeviceTypeDisabled");
    // Just the exact value "YES" disables the tap; "yes" or "1" does not.
    if (disabled && std::strcmp(disabled, "YES") == 0) return false;
    s.observerToken = plat::EventQueue::addPointingEventObserver(
        [](plat::Event* event) { NSEvent_BTLocation_tapPointingEvent(event); });
    // Before every other observer of a pass, so the kind is current when the next event is
    // handled.
    s.consumer = plat::make<plat::RunLoopObserver>(plat::RunLoopActivity::BeforeSources | plat::RunLoopActivity::Exit,
        true, std::numeric_limits<int64_t>::min(),
        [](plat::RunLoopObserver*, uint32_t) { NSEvent_BTLocation_consumeTappedEvents(); });
    plat::RunLoop::main()->addObserver(s.consumer.get(), plat::CommonRunLoopModes);
    return true;
}

void NSEvent_BTLocation_removePointingEventTap()
{
    TapState& s = tap();
    // The event observer goes first, so no new copy is queued after the queue is cleared below.
    // The tests let this run when nothing is installed.
    if (s.observerToken) plat::EventQueue::removePointingEventObserver(s.observerToken);
    s.observerToken = 0;
    if (s.consumer) plat::RunLoop::main()->removeObserver(s.consumer.get(), plat::CommonRunLoopModes);
    s.consumer = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.copies.clear();
    }
    // A later installation starts with no table and learns the devices again from new proximity
    // entries.
    s.devices.reset();
    s.effectiveKind = plat::PointingDevice::Unknown;
}

namespace {
// Copying starts with the library, as the tools expect the table to know the stylus before their
// first event.
[[maybe_unused]] const bool tapInstalledAtLoad = NSEvent_BTLocation_installPointingEventTap();
} // namespace
