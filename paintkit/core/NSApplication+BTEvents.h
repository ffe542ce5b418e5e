// The modifier keys and the stylus kind in effect for an event, or for "now" (NSEvent+BTLocation.h
// for the stylus). Every operation of NSWindow+BTEvents.h that asks about flags or the stylus
// passes here.
#pragma once

#include "platform/runtime/Object.h"

#include <cstdint>

namespace plat {
class Event;
} // namespace plat

// The queue's current event when it carries modifier flags, else the next queued one that does
// (left in the queue), else null.
plat::Event* BT_nearestModifierFlagsEvent();
// The flags of `event` when it carries them, else of the nearest such event, else the keyboard's
// state now.
uint64_t BT_effectiveModifierFlagsWithEvent(const plat::Event* event);
uint64_t BT_effectiveModifierFlags();
// The stylus kind of a pointing event, else the effective kind.
uint64_t BT_effectivePointingDeviceTypeWithEvent(const plat::Event* event);
uint64_t BT_effectivePointingDeviceType();
