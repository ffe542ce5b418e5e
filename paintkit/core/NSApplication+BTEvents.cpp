/*
 * Finds the modifier flags and stylus kind in effect. Flags are sought in the given event, then
 * the queue's current event, then the first suitable queued one, and last in the live keyboard
 * state.
 */
#include "basekit/foundation/NSEvent+NSEEventPartial.h"
#include "paintkit/core/NSApplication+BTEvents.h"
#include "paintkit/core/NSEvent+BTLocation.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"

namespace {
bool carriesFlags(const plat::Event* event) { return event && NSEHasModifierFlags(uint64_t(event->type())); }

// Bit n stands for event type n, so type 10 would set 1024. The loop stops at 63 because a wider
// shift of a 64-bit value is undefined.
uint64_t flagsBearingMask()
{
    uint64_t mask = 0;
    for (uint32_t type = 1; type < 64; ++type)
        if (NSEHasModifierFlags(type)) mask |= 1ull << type;
    return mask;
}
} // namespace

plat::Event* BT_nearestModifierFlagsEvent()
{
    plat::Event* current = plat::EventQueue::currentEvent();
    if (carriesFlags(current)) return current;
    // Built once, at the first call that gets past the current event.
    static const uint64_t mask = flagsBearingMask();
    return plat::EventQueue::firstQueuedEvent(mask);
}

uint64_t BT_effectiveModifierFlagsWithEvent(const plat::Event* event)
{
    if (carriesFlags(event)) return event->modifierFlags();
    if (plat::Event* nearest = BT_nearestModifierFlagsEvent()) return nearest->modifierFlags();
    return plat::Event::currentModifierFlags();
}

uint64_t BT_effectiveModifierFlags() { return BT_effectiveModifierFlagsWithEvent(nullptr); }

uint64_t BT_effectivePointingDeviceTypeWithEvent(const plat::Event* event)
{
    return BT_isPointingEvent(event) ? BT_pointingDeviceType(event) : NSEvent_BTLocation_effectivePointingDeviceType();
}

uint64_t BT_effectivePointingDeviceType() { return NSEvent_BTLocation_effectivePointingDeviceType(); }
