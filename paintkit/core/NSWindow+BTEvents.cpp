/*
 * Answers where the pointer is for a window by choosing a source event and converting its
 * location, and falls back to the live pointer position when no event has one. The mouse-moved
 * event is built on the same search, so an event found there can be reused or supply the location.
 * Flags and pointing device are asked of the application-wide functions.
 */
#include "paintkit/core/NSApplication+BTEvents.h"
#include "paintkit/core/NSEvent+BTLocation.h"
#include "paintkit/core/NSWindow+BTEvents.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/Window.h"

namespace {
uint64_t locationMask()
{
    uint64_t mask = 0;
    for (uint32_t type = 1; type < 64; ++type) {
        // Each probe event carries nothing but its type, so the mask records what BT_hasLocation
        // says of the type alone. Type 5, if accepted, adds 1 << 5 = 32.
        plat::Event::Fields f;
        f.type = plat::EventType(type);
        if (BT_hasLocation(plat::Event::create(f).get())) mask |= 1ull << type;
    }
    return mask;
}
} // namespace

plat::Event* BT_nearestLocationEvent(plat::Window*)
{
    plat::Event* current = plat::EventQueue::currentEvent();
    if (BT_hasLocation(current)) return current;
    // Built once, on the first call that finds no location in the current event.
    static const uint64_t mask = locationMask();
    return plat::EventQueue::firstQueuedEvent(mask);
}

plat::Point BT_effectiveMouseLocationWithEvent(plat::Window* window, const plat::Event* event)
{
    const plat::Event* source = BT_hasLocation(event) ? event : BT_nearestLocationEvent(window);
    if (!source) return window ? window->mouseLocationOutsideOfEventStream() : plat::Event::mouseLocation();
    plat::Point p = source->locationInWindow();
    plat::Window* own = source->window();
    // With no target window the answer is in screen coordinates: converted if the event has a
    // window, unchanged if it has none.
    if (own == window || !window) return own && !window ? own->convertBaseToScreen(p) : p;
    // Through the screen: an event of no window is in screen coordinates already.
    plat::Point onScreen = own ? own->convertBaseToScreen(p) : p;
    // For unscaled windows with origins (100, 50) and (300, 40), the point (10, 20) of the first
    // is (110, 70) on screen and (-190, 30) in the second.
    return window->convertScreenToBase(onScreen);
}

plat::Point BT_effectiveMouseLocation(plat::Window* window)
{
    return BT_effectiveMouseLocationWithEvent(window, nullptr);
}

plat::Ref<plat::Event> BT_mouseMovedEvent(plat::Window* window)
{
    plat::Event* nearest = BT_nearestLocationEvent(window);
    if (nearest && nearest->type() == plat::EventType::MouseMoved && nearest->window() == window) return nearest;
    plat::Event::Fields f;
    f.type = plat::EventType::MouseMoved;
    f.locationInWindow = BT_effectiveMouseLocationWithEvent(window, nearest);
    f.modifierFlags = BT_effectiveModifierFlagsWithEvent(nullptr);
    // The time comes from the event being handled, not from `nearest`, which may still be waiting
    // in the queue.
    plat::Event* current = plat::EventQueue::currentEvent();
    f.timestamp = current ? current->timestamp() : 0;
    f.window = window;
    return plat::Event::create(f);
}

// The window plays no part in this and the following functions; each calls the overload without
// that parameter.
plat::Event* BT_nearestModifierFlagsEvent(plat::Window*) { return BT_nearestModifierFlagsEvent(); }
uint64_t BT_effectiveModifierFlagsWithEvent(plat::Window*, const plat::Event* event)
{
    return BT_effectiveModifierFlagsWithEvent(event);
}
uint64_t BT_effectiveModifierFlags(plat::Window*) { return BT_effectiveModifierFlags(); }
uint64_t BT_effectivePointingDeviceTypeWithEvent(plat::Window*, const plat::Event* event)
{
    return BT_effectivePointingDeviceTypeWithEvent(event);
}
uint64_t BT_effectivePointingDeviceType(plat::Window*) { return BT_effectivePointingDeviceType(); }
