// What tools need to know about "now" that events do not always carry: which end of a tablet
// stylus is in use (here), which modifier keys are down (NSApplication+BTEvents.h) and where the
// pointer is (NSWindow+BTEvents.h).
//
// The stylus: every pointing event our windows receive is copied into a queue as it arrives
// (EventQueue's pointing-event observers: this desktop offers no tap on the pointing events of
// the whole system). The main thread consumes the copies up to the event being handled, keeping
// the kind of pointer behind the last one and a table of which tablet device is which kind,
// learnt from proximity events. A run-loop observer of the lowest order consumes before every
// pass's sources, so the answer is current when the next event is handled.
//
// The copying starts when the library loads, unless the environment variable
// "BTEffectivePointingDeviceTypeDisabled" is "YES"; without it every answer is unknown (0) except
// what an event says of itself.
#pragma once

#include <cstdint>

namespace plat {
class Event;
} // namespace plat

// Pointing events: types 1-7 and 22-27.
bool BT_isPointingEvent(const plat::Event* event);
// Events with a location: 1-9, 17 and 22-27.
bool BT_hasLocation(const plat::Event* event);
// The pointer kind (PointingDevice in Event.h) behind the event: a proximity event's own; for a
// tablet point (or a mouse event made by the stylus) the kind of its device in the table; 0 for
// other mouse events.
uint64_t BT_pointingDeviceType(const plat::Event* event);

// The kind behind the last consumed event.
uint64_t NSEvent_BTLocation_effectivePointingDeviceType();
// Starts copying (idempotent; nothing when the environment disables it). Answers whether copying
// runs.
bool NSEvent_BTLocation_installPointingEventTap();
// Stops copying and forgets the queue, the table and the effective kind.
void NSEvent_BTLocation_removePointingEventTap();
// What the copying does with one received event (tests feed events here).
void NSEvent_BTLocation_tapPointingEvent(const plat::Event* event);
// Consumes the copies up to the event being handled (done before every query).
void NSEvent_BTLocation_consumeTappedEvents();
