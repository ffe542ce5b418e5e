// Where the pointer is for a window, for an event or for "now", and the modifier flags and stylus
// kind in effect (passed to NSApplication+BTEvents.h).
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"

#include <cstdint>

namespace plat {
class Event;
class Window;
} // namespace plat

// The queue's current event when it has a location, else the next queued one that has (left in
// the queue), else null.
plat::Event* BT_nearestLocationEvent(plat::Window* window);
// The location of `event` (or of the nearest location event) in the window's base coordinates:
// as it is for an event of this window, through the screen for an event of another window or of
// none; without any such event, the pointer's place now.
plat::Point BT_effectiveMouseLocationWithEvent(plat::Window* window, const plat::Event* event);
plat::Point BT_effectiveMouseLocation(plat::Window* window);
// The nearest location event when it is a mouse-moved event of this window, else a new
// mouse-moved event at the effective location with the effective flags and the timestamp of the
// current event (0 without one).
plat::Ref<plat::Event> BT_mouseMovedEvent(plat::Window* window);

plat::Event* BT_nearestModifierFlagsEvent(plat::Window* window);
uint64_t BT_effectiveModifierFlagsWithEvent(plat::Window* window, const plat::Event* event);
uint64_t BT_effectiveModifierFlags(plat::Window* window);
uint64_t BT_effectivePointingDeviceTypeWithEvent(plat::Window* window, const plat::Event* event);
uint64_t BT_effectivePointingDeviceType(plat::Window* window);
